// Start-up checks of the panel and the runner of its one writing statement.
#include <string>

#include "panel/Mainm.h"
#include "rtl/SysUtils.h"

namespace {

constexpr std::string_view kMensagemSenhaDePapel =
    "<b style=\"font-size: 30px;\">Este sistema está configurado para controle de senhas "
    "convencionais (em papel).</b>";
constexpr std::string_view kMensagemSemTiposDeSenha =
    "<b style=\"font-size: 30px;\">Ainda não foram configurados os botões para geração de "
    "senhas.</b>";

}  // namespace

void TMainmForm::ExecutaSQL(std::string_view sql,
                            const std::vector<data::TFDConnection::Param>& params) {
  // Outside the guard: a transaction that cannot begin is the caller's failure.
  if (!Conexao->InTransaction()) Conexao->StartTransaction();
  try {
    Conexao->ExecSQL(sql, params);
    // Also ends a transaction begun by the queries before us.
    Conexao->Commit();
  } catch (...) {
    // The ticket keeps its to-call flag and is called again next cycle; a failing roll-back
    // leaves from here and replaces the first failure. After a lost link there is nothing left
    // to undo (the server dropped the transaction with the link), so that roll-back succeeds.
    Conexao->Rollback();
  }
}

void TMainmForm::UnimFormAfterShow(rtl::TObject* /*Sender*/) {
  if (JaPassouPeloAfterShow) return;
  // Before any database access: a failure below must not let the checks run again.
  JaPassouPeloAfterShow = true;

  qrDados->Close();
  qrDados->SetSQL("SELECT SENHASTIP FROM SE_PARAM");
  qrDados->Open();
  const std::string tipo = qrDados->IsEmpty() ? "" : qrDados->FieldByName("SENHASTIP").AsString();
  if (rtl::AnsiUpperCase(rtl::Trim(tipo)) == "C") {
    UniApplication()->Terminate(kMensagemSenhaDePapel);
    return;
  }

  qrDados->Close();
  qrDados->SetSQL(
      "SELECT CODIGO_TPS, DESCR_TPS, coalesce(PREF_TPS,'N') PREF_TPS, TIPO_TPS, SIGLA_TPS, "
      "COR_TPS FROM SE_TPSENHAS WHERE COD_EMP_TPS = ? ORDER BY ORDEM_TPS");
  // Bound as text: a code that is no number fails at the server, as a pasted one would.
  qrDados->Params = {vEmpresa};
  qrDados->Open();
  if (qrDados->IsEmpty()) {
    UniApplication()->Terminate(kMensagemSemTiposDeSenha);
    return;
  }

  tMon->SetEnabled(true);
}
