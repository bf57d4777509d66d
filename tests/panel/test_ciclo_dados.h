#pragma once
// Rows of the ticket tables for the panel's tests, written through the scratch database's own
// attachment (committed at once), the way the other applications write them.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "data/FireDAC.h"
#include "tests/support/ScratchDatabase.h"

// Tickets are written with designated initializers that leave the other members to their
// defaults, which GCC before 13 reports as missing.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace paneltest {

using Param = data::TFDConnection::Param;

inline Param Texto(const std::optional<std::string>& v) {
  if (v) return *v;
  return std::monostate{};
}

struct TSenha {
  std::int64_t Empresa = 1;
  std::int64_t Codigo = 1;
  std::int64_t Tipo = 1;
  std::string Data = "2025-07-05";
  std::optional<std::int64_t> Usuario = 1;
  std::string Hora = "08:00:00";
  std::string Descr = "A001";
  std::string Local = "Recepção";
  std::string Chamar = "S";
  std::string Chamou = "N";
  std::optional<std::string> Finalizou;  // timestamp text, or open
};

class TDados {
 public:
  explicit TDados(testsupport::ScratchDatabase& db) : db_(db) {}

  void Empresa(std::int64_t cod) {
    db_.Exec("INSERT INTO GR_CAD_EMPRESA (COD_EMP, NOME_EMP) VALUES (?, ?)",
             {cod, std::string("Empresa ") + std::to_string(cod)});
  }
  void Parametro(const std::optional<std::string>& senhastip) {
    db_.Exec("INSERT INTO SE_PARAM (SENHASTIP) VALUES (?)", {Texto(senhastip)});
  }
  void Tipo(std::int64_t empresa, std::int64_t codigo, const std::optional<std::string>& pref,
            std::int64_t ordem = 1) {
    db_.Exec(
        "INSERT INTO SE_TPSENHAS (COD_EMP_TPS, CODIGO_TPS, DESCR_TPS, PREF_TPS, TIPO_TPS, "
        "SIGLA_TPS, COR_TPS, ORDEM_TPS) VALUES (?, ?, ?, ?, 'N', 'T', 0, ?)",
        {empresa, codigo, std::string("Tipo ") + std::to_string(codigo), Texto(pref), ordem});
  }
  void Usuario(std::int64_t empresa, std::int64_t codigo, const std::string& local,
               const std::string& numero) {
    db_.Exec(
        "INSERT INTO SE_VTQ_USUARIO (COD_EMP_USR, COD_USR, IDOPSENHA_USR, IDOPSENHANRO_USR) "
        "VALUES (?, ?, ?, ?)",
        {empresa, codigo, local, numero});
  }
  void Senha(const TSenha& s) {
    db_.Exec(
        "INSERT INTO SE_SENHAS (COD_EMP_SEN, CODIGO_SEN, COD_TPS_SEN, DATA_SEN, COD_USR_SEN, "
        "HORA_SEN, DESCR_SEN, LOCAL_SEN, CHAMAR_SEN, CHAMOU_SEN, DTFINALIZOU_SEN) "
        "VALUES (?, ?, ?, CAST(? AS DATE), ?, CAST(? AS TIME), ?, ?, ?, ?, CAST(? AS TIMESTAMP))",
        {s.Empresa, s.Codigo, s.Tipo, s.Data,
         s.Usuario ? Param(*s.Usuario) : Param(std::monostate{}), s.Hora, s.Descr, s.Local,
         s.Chamar, s.Chamou, Texto(s.Finalizou)});
  }

  // A company (1) that passes the start-up checks: one ordinary and one preferential type, one
  // desk user.
  void PainelPronto() {
    Empresa(1);
    Parametro("E");
    Tipo(1, 1, "N", 1);
    Tipo(1, 2, "S", 2);
    Usuario(1, 1, "Mesa", "2");
  }

  // Column -> value of the tickets with this code, in insertion order of the key.
  std::vector<std::map<std::string, std::optional<std::string>>> Linhas(std::int64_t codigo) {
    return db_.Query(
        "SELECT CHAMAR_SEN, CHAMOU_SEN, DTCHAMOU_SEN, DATA_SEN FROM SE_SENHAS WHERE CODIGO_SEN = ? "
        "ORDER BY DATA_SEN",
        {codigo});
  }

 private:
  testsupport::ScratchDatabase& db_;
};

}  // namespace paneltest
