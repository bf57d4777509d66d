/* Ticket tables shared by the issuing applications, the desks and the calling panel.
   Run on a database created with DEFAULT CHARACTER SET WIN1252 (dialect 3); the creator adds
   the CREATE DATABASE. Every column name carries its table's suffix, so names stay unique
   across joins. Plain statements separated by ';'. */

CREATE TABLE GR_CAD_EMPRESA (
  COD_EMP   INTEGER NOT NULL,
  NOME_EMP  VARCHAR(100),
  LOGO_EMP  BLOB SUB_TYPE BINARY,
  CONSTRAINT PK_GR_CAD_EMPRESA PRIMARY KEY (COD_EMP)
);

/* System parameters, one row. SENHASTIP 'C' means paper tickets; wider than one letter
   because the panel trims what other applications store. */
CREATE TABLE SE_PARAM (
  SENHASTIP VARCHAR(10)
);

CREATE TABLE SE_TPSENHAS (
  COD_EMP_TPS INTEGER NOT NULL,
  CODIGO_TPS  INTEGER NOT NULL,
  DESCR_TPS   VARCHAR(60),
  PREF_TPS    CHAR(1),
  TIPO_TPS    VARCHAR(10),
  SIGLA_TPS   VARCHAR(5),
  COR_TPS     INTEGER,
  ORDEM_TPS   INTEGER,
  CONSTRAINT PK_SE_TPSENHAS PRIMARY KEY (COD_EMP_TPS, CODIGO_TPS)
);

CREATE TABLE SE_VTQ_USUARIO (
  COD_EMP_USR      INTEGER NOT NULL,
  COD_USR          INTEGER NOT NULL,
  IDOPSENHA_USR    VARCHAR(30),
  IDOPSENHANRO_USR VARCHAR(10),
  CONSTRAINT PK_SE_VTQ_USUARIO PRIMARY KEY (COD_EMP_USR, COD_USR)
);

/* Tickets. Company, code, type, date and user identify a ticket but are not enforced unique:
   the issuing side may repeat them, and an update by that key then marks every copy. */
CREATE TABLE SE_SENHAS (
  COD_EMP_SEN     INTEGER NOT NULL,
  CODIGO_SEN      INTEGER NOT NULL,
  COD_TPS_SEN     INTEGER NOT NULL,
  DATA_SEN        DATE NOT NULL,
  COD_USR_SEN     INTEGER,
  HORA_SEN        TIME,
  DESCR_SEN       VARCHAR(20),
  LOCAL_SEN       VARCHAR(60),
  CHAMAR_SEN      CHAR(1) DEFAULT 'N',
  CHAMOU_SEN      CHAR(1) DEFAULT 'N',
  DTCHAMOU_SEN    TIMESTAMP,
  DTFINALIZOU_SEN TIMESTAMP
);

/* The call update's key. */
CREATE INDEX IX_SE_SENHAS_CHAVE ON SE_SENHAS (COD_EMP_SEN, CODIGO_SEN, COD_TPS_SEN, DATA_SEN, COD_USR_SEN);
/* Tickets waiting to be called: few rows carry 'S' among the many called ones. */
CREATE INDEX IX_SE_SENHAS_CHAMAR ON SE_SENHAS (COD_EMP_SEN, CHAMAR_SEN, DTFINALIZOU_SEN);
/* Open calls for the history: only the day's unfinished tickets have no finishing time. */
CREATE INDEX IX_SE_SENHAS_ABERTAS ON SE_SENHAS (DTFINALIZOU_SEN, CHAMOU_SEN);

/* The fallback account reads like the administrator and marks calls. */
GRANT SELECT ON GR_CAD_EMPRESA TO USER QXWZLQ;
GRANT SELECT ON SE_PARAM TO USER QXWZLQ;
GRANT SELECT ON SE_TPSENHAS TO USER QXWZLQ;
GRANT SELECT ON SE_VTQ_USUARIO TO USER QXWZLQ;
GRANT SELECT, UPDATE ON SE_SENHAS TO USER QXWZLQ;
