// The polling cycle: monitor (5 s) -> load (100 ms) -> call, then the repeat 15 s later.
#include <string>

#include "panel/Mainm.h"
#include "web/Escape.h"

namespace {

constexpr std::string_view kHistorico =
    "SELECT * FROM SE_SENHAS INNER JOIN SE_TPSENHAS ON COD_EMP_TPS = COD_EMP_SEN AND CODIGO_TPS "
    "= COD_TPS_SEN WHERE CHAMOU_SEN = 'S'   AND DTFINALIZOU_SEN IS NULL ORDER BY DATA_SEN ASC, "
    "HORA_SEN ASC";

// Preferential types first, each group oldest first; the company code is bound twice.
constexpr std::string_view kProximaSenha =
    "WITH RECURSIVE TB AS ( SELECT 1 ID, COD_EMP_SEN, CODIGO_SEN, COD_TPS_SEN, COD_USR_SEN, "
    "DATA_SEN, HORA_SEN, DESCR_SEN, LOCAL_SEN, IDOPSENHA_USR, IDOPSENHANRO_USR FROM SE_SENHAS "
    "INNER JOIN SE_TPSENHAS ON COD_EMP_TPS = COD_EMP_SEN AND CODIGO_TPS = COD_TPS_SEN INNER JOIN "
    "SE_VTQ_USUARIO ON COD_EMP_USR = COD_EMP_SEN AND COD_USR = COD_USR_SEN WHERE COD_EMP_SEN = "
    "?"
    "  AND CHAMAR_SEN = 'S' "
    "  AND PREF_TPS = 'S' "
    "  AND DTFINALIZOU_SEN IS NULL "
    "UNION "
    "SELECT 2 ID, COD_EMP_SEN, CODIGO_SEN, COD_TPS_SEN, COD_USR_SEN, DATA_SEN, HORA_SEN, "
    "DESCR_SEN, LOCAL_SEN, IDOPSENHA_USR, IDOPSENHANRO_USR "
    "FROM SE_SENHAS "
    "INNER JOIN SE_TPSENHAS ON COD_EMP_TPS = COD_EMP_SEN AND CODIGO_TPS = COD_TPS_SEN "
    "INNER JOIN SE_VTQ_USUARIO ON COD_EMP_USR = COD_EMP_SEN AND COD_USR = COD_USR_SEN "
    "WHERE COD_EMP_SEN = "
    "?"
    "  AND CHAMAR_SEN = 'S' "
    "  AND PREF_TPS <> 'S' "
    "  AND DTFINALIZOU_SEN IS NULL "
    ") "
    "SELECT * "
    "FROM TB "
    "ORDER BY ID, DATA_SEN ASC, HORA_SEN ASC";

// Marks every row with the ticket's five key values; the flags are not tested again.
constexpr std::string_view kChamada =
    "UPDATE SE_SENHAS SET CHAMAR_SEN = 'X', CHAMOU_SEN = 'S', DTCHAMOU_SEN = CURRENT_TIMESTAMP "
    "WHERE COD_EMP_SEN = "
    "?"
    "  AND CODIGO_SEN = "
    "?"
    "  AND COD_TPS_SEN = "
    "?"
    "  AND DATA_SEN = "
    "?"
    "  AND COD_USR_SEN = "
    "?";

}  // namespace

void TMainmForm::tMonTimer(rtl::TObject* /*Sender*/) {
  tCarregar->SetEnabled(true);
}

void TMainmForm::tCarregarTimer(rtl::TObject* /*Sender*/) {
  tCarregar->SetEnabled(false);
  tMon->SetEnabled(false);
  try {
    qrDados->Close();
    qrDados->SetSQL(std::string(kHistorico));
    qrDados->Open();

    qrx->Close();
    qrx->SetSQL(std::string(kProximaSenha));
    // Bound as text: a code that is no number fails at the server, as a pasted one would.
    qrx->Params = {vEmpresa, vEmpresa};
    qrx->Open();
    if (qrx->IsEmpty()) {
      tMon->SetEnabled(true);
      return;
    }

    lSenha->SetCaption(qrx->FieldByName("DESCR_SEN").AsString());
    lLocal->SetCaption(qrx->FieldByName("IDOPSENHA_USR").AsString());
    lNumero->SetCaption(qrx->FieldByName("IDOPSENHANRO_USR").AsString());
    // Announced before it is marked: a failed mark still leaves the call heard.
    AnunciaSenha(lSenha->Caption(), lLocal->Caption(), lNumero->Caption());

    std::tm data = qrx->FieldByName("DATA_SEN").AsDateTime();
    data.tm_hour = data.tm_min = data.tm_sec = 0;
    ExecutaSQL(kChamada, {qrx->FieldByName("COD_EMP_SEN").AsString(),
                          qrx->FieldByName("CODIGO_SEN").AsString(),
                          qrx->FieldByName("COD_TPS_SEN").AsString(), data,
                          qrx->FieldByName("COD_USR_SEN").AsString()});

    qrDados->Close();
    qrDados->Open();
    t2c->SetEnabled(true);
  } catch (const rtl::Exception& e) {
    // Any error, exhausted memory included, ends the session with its message: none leaves the
    // panel silent behind an alert. Shown as markup by the terminate page: only the fixed words go
    // in unescaped.
    UniApplication()->Terminate("Link inválido. Servidor: " + web::HTMLEncode(_Server) +
                                " Porta: " + web::HTMLEncode(_Porta) + " Base: " +
                                web::HTMLEncode(_DB) + " ERRO: " + web::HTMLEncode(e.what()));
  }
}

void TMainmForm::t2cTimer(rtl::TObject* /*Sender*/) {
  t2c->SetEnabled(false);
  // The labels still hold the call made by the load tick.
  AnunciaSenha(lSenha->Caption(), lLocal->Caption(), lNumero->Caption());
  tMon->SetEnabled(true);
}
