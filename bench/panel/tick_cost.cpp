// What a load tick that finds nothing costs the server, against the bare cost of the same two
// SELECTs (history, next ticket) re-executed on one held attachment, with 100,000 tickets in
// SE_SENHAS of which a few dozen are called and still open. Prints medians and the ratio.
//
//   panel_tick_bench [ticks=300]
// Needs the private Firebird server (scripts/firebird.sh start).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/FireDAC.h"
#include "tests/panel/test_ciclo_sessao.h"
#include "tests/support/ScratchDatabase.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * v.size()))];
}

// 100,000 tickets over 200 days of two companies; all called, all finished but the newest 40
// of company 1; none waits to be called.
void Popula(testsupport::ScratchDatabase& db) {
  db.Exec("INSERT INTO GR_CAD_EMPRESA (COD_EMP, NOME_EMP) VALUES (1, 'Bench')");
  db.Exec("INSERT INTO SE_PARAM (SENHASTIP) VALUES ('E')");
  for (int empresa : {1, 2}) {
    db.Exec(
        "INSERT INTO SE_TPSENHAS (COD_EMP_TPS, CODIGO_TPS, DESCR_TPS, PREF_TPS, ORDEM_TPS) "
        "VALUES (?, 1, 'Normal', 'N', 1)",
        {std::int64_t{empresa}});
    db.Exec(
        "INSERT INTO SE_TPSENHAS (COD_EMP_TPS, CODIGO_TPS, DESCR_TPS, PREF_TPS, ORDEM_TPS) "
        "VALUES (?, 2, 'Preferencial', 'S', 2)",
        {std::int64_t{empresa}});
    db.Exec(
        "EXECUTE BLOCK (E INTEGER = ?) AS DECLARE U INTEGER = 1; BEGIN WHILE (U <= 10) DO BEGIN "
        "INSERT INTO SE_VTQ_USUARIO (COD_EMP_USR, COD_USR, IDOPSENHA_USR, IDOPSENHANRO_USR) "
        "VALUES (:E, :U, 'Mesa', :U); U = U + 1; END END",
        {std::int64_t{empresa}});
  }
  db.Exec(
      "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 100000) DO BEGIN "
      "INSERT INTO SE_SENHAS (COD_EMP_SEN, CODIGO_SEN, COD_TPS_SEN, DATA_SEN, COD_USR_SEN, "
      "HORA_SEN, DESCR_SEN, LOCAL_SEN, CHAMAR_SEN, CHAMOU_SEN, DTCHAMOU_SEN, DTFINALIZOU_SEN) "
      "VALUES (1 + BIN_AND(:I, 1), :I, 1 + MOD(:I / 2, 2), DATEADD(-(:I / 500) DAY TO DATE "
      "'2025-07-05'), 1 + MOD(:I, 10), DATEADD(MOD(:I, 500) * 60 SECOND TO TIME '07:00:00'), "
      "'A' || :I, 'Recepcao', 'X', 'S', CURRENT_TIMESTAMP, IIF(:I < 80 AND BIN_AND(:I, 1) = 0, "
      "NULL, CURRENT_TIMESTAMP)); I = I + 1; END END");
  db.Exec("SET STATISTICS INDEX IX_SE_SENHAS_CHAVE");
  db.Exec("SET STATISTICS INDEX IX_SE_SENHAS_CHAMAR");
  db.Exec("SET STATISTICS INDEX IX_SE_SENHAS_ABERTAS");
}

}  // namespace

int main(int argc, char** argv) {
  const int ticks = argc > 1 ? std::atoi(argv[1]) : 300;
  const int aquecimento = 20;
  try {
    testsupport::ScratchDatabase db;
    const auto t0 = Clock::now();
    Popula(db);
    std::printf("populated 100000 tickets in %.0f ms\n", Ms(Clock::now() - t0));

    // The panel: a session past its start-up checks, then monitor tick + load tick.
    paneltest::TPanelSession sessao(db.DataBaseSetting());
    sessao.Load();
    sessao.AfterShow();
    auto& form = sessao.Form();
    if (!form.tMon->Enabled() || !sessao.Alerts.empty()) {
      std::fprintf(stderr, "the panel did not start\n");
      return 1;
    }
    // The same two statements, with the same values, on one held attachment: set once, then
    // executed and fetched per round; and with their texts set again per round, as the load
    // handler does. The three are measured in turns so that they share the machine's moods.
    data::TFDConnection conexao(nullptr);
    db.Configure(conexao);
    conexao.AutoStop = false;
    data::TFDQuery q1(nullptr), q2(nullptr);
    q1.Connection = q2.Connection = &conexao;
    std::vector<double> painel, preparado, reparado;
    std::string sql1, sql2;
    std::vector<data::TFDConnection::Param> params2;
    for (int i = 0; i < aquecimento + ticks; ++i) {
      sessao.Tick(form.tMon);
      auto a = Clock::now();
      sessao.Tick(form.tCarregar);
      auto b = Clock::now();
      if (form.t2c->Enabled() || !sessao.App().Terminations.empty()) {
        std::fprintf(stderr, "the load tick found a ticket or failed\n");
        return 1;
      }
      if (i >= aquecimento) painel.push_back(Ms(b - a));
      if (i == 0) {
        sql1 = form.qrDados->SQL();
        sql2 = form.qrx->SQL();
        params2.assign(2, TMainmFormProbe::vEmpresa(form));
        q1.SetSQL(sql1);
        q2.SetSQL(sql2);
        q2.Params = params2;
      }

      a = Clock::now();
      q1.Close();
      q1.Open();
      q2.Close();
      q2.Open();
      b = Clock::now();
      if (i >= aquecimento) preparado.push_back(Ms(b - a));

      a = Clock::now();
      q1.Close();
      q1.SetSQL(sql1);
      q1.Open();
      q2.Close();
      q2.SetSQL(sql2);
      q2.Params = params2;
      q2.Open();
      b = Clock::now();
      if (i >= aquecimento) reparado.push_back(Ms(b - a));
    }
    const std::size_t historico = form.qrDados->RecordCount();
    if (q1.RecordCount() != historico || !q2.IsEmpty()) {
      std::fprintf(stderr, "the bare statements saw other rows\n");
      return 1;
    }

    std::printf("history rows per tick: %zu, ticks measured: %d\n", historico, ticks);
    std::printf("load tick (panel handler)          median %.3f ms  p90 %.3f ms\n", Median(painel),
                Percentile(painel, 0.9));
    std::printf("bare SELECTs, texts set once       median %.3f ms  p90 %.3f ms\n",
                Median(preparado), Percentile(preparado, 0.9));
    std::printf("bare SELECTs, texts set each round median %.3f ms  p90 %.3f ms\n",
                Median(reparado), Percentile(reparado, 0.9));
    std::printf("ratio panel / texts set once:       %.2f (target <= 1.2)\n",
                Median(painel) / Median(preparado));
    std::printf("ratio panel / texts set each round: %.2f\n", Median(painel) / Median(reparado));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "panel_tick_bench: %s\n", e.what());
    return 1;
  }
}
