// Cost of the panel's next-ticket query through the data-access layer against the same query run
// on a bare attachment with the raw client API, on a database of 100,000 tickets. Needs the
// private server (scripts/firebird.sh start).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/Client.h"
#include "data/Codec.h"
#include "data/FireDAC.h"
#include "tests/support/ScratchDatabase.h"

namespace {

using namespace Firebird;
using Clock = std::chrono::steady_clock;

// Timed rounds per path. Each round runs the layer path and then the raw path, so each median
// comes from 1000 samples.
constexpr int kRuns = 1000;
constexpr int kTickets = 100000;
constexpr int kWaiting = 20;  // company 1's tickets marked to be called

// As the panel's polling cycle sends it, the company code bound twice.
constexpr const char* kProximaSenha =
    "WITH RECURSIVE TB AS ( SELECT 1 ID, COD_EMP_SEN, CODIGO_SEN, COD_TPS_SEN, COD_USR_SEN, "
    "DATA_SEN, HORA_SEN, DESCR_SEN, LOCAL_SEN, IDOPSENHA_USR, IDOPSENHANRO_USR FROM SE_SENHAS "
    "INNER JOIN SE_TPSENHAS ON COD_EMP_TPS = COD_EMP_SEN AND CODIGO_TPS = COD_TPS_SEN INNER JOIN "
    "SE_VTQ_USUARIO ON COD_EMP_USR = COD_EMP_SEN AND COD_USR = COD_USR_SEN WHERE COD_EMP_SEN = "
    "?  AND CHAMAR_SEN = 'S'   AND PREF_TPS = 'S'   AND DTFINALIZOU_SEN IS NULL UNION "
    "SELECT 2 ID, COD_EMP_SEN, CODIGO_SEN, COD_TPS_SEN, COD_USR_SEN, DATA_SEN, HORA_SEN, "
    "DESCR_SEN, LOCAL_SEN, IDOPSENHA_USR, IDOPSENHANRO_USR FROM SE_SENHAS "
    "INNER JOIN SE_TPSENHAS ON COD_EMP_TPS = COD_EMP_SEN AND CODIGO_TPS = COD_TPS_SEN "
    "INNER JOIN SE_VTQ_USUARIO ON COD_EMP_USR = COD_EMP_SEN AND COD_USR = COD_USR_SEN "
    "WHERE COD_EMP_SEN = ?  AND CHAMAR_SEN = 'S'   AND PREF_TPS <> 'S'   AND DTFINALIZOU_SEN "
    "IS NULL ) SELECT * FROM TB ORDER BY ID, DATA_SEN ASC, HORA_SEN ASC";

// LayerRun holds this query open on the shared connection and times it on its own in HistoryOnce.
// main also prints its plan.
constexpr const char* kHistorico =
    "SELECT * FROM SE_SENHAS INNER JOIN SE_TPSENHAS ON COD_EMP_TPS = COD_EMP_SEN AND CODIGO_TPS "
    "= COD_TPS_SEN WHERE CHAMOU_SEN = 'S'   AND DTFINALIZOU_SEN IS NULL ORDER BY DATA_SEN ASC, "
    "HORA_SEN ASC";

// Three companies with four ticket types (type 1 preferential) and twenty desks each; 500
// tickets a day over 200 days, all called and finished but the newest: of those, some wait to
// be called and the rest are open calls in the history.
void Fill(testsupport::ScratchDatabase& db) {
  // Creates companies 1 to 3 with four ticket types each, of which only type 1 has PREF_TPS 'S'.
  // Each company gets twenty desks numbered 1 to 20, and SE_PARAM gets a single row.
  db.Exec(
      "EXECUTE BLOCK AS DECLARE e INTEGER = 1; DECLARE t INTEGER; DECLARE u INTEGER; BEGIN "
      "WHILE (e <= 3) DO BEGIN "
      "  INSERT INTO GR_CAD_EMPRESA (COD_EMP, NOME_EMP) VALUES (:e, 'Empresa ' || :e); "
      "  t = 1; WHILE (t <= 4) DO BEGIN "
      "    INSERT INTO SE_TPSENHAS (COD_EMP_TPS, CODIGO_TPS, DESCR_TPS, PREF_TPS, ORDEM_TPS) "
      "    VALUES (:e, :t, 'Tipo ' || :t, IIF(:t = 1, 'S', 'N'), :t); t = t + 1; END "
      "  u = 1; WHILE (u <= 20) DO BEGIN "
      "    INSERT INTO SE_VTQ_USUARIO (COD_EMP_USR, COD_USR, IDOPSENHA_USR, IDOPSENHANRO_USR) "
      "    VALUES (:e, :u, 'Guichê', :u); u = u + 1; END "
      "  e = e + 1; END "
      "INSERT INTO SE_PARAM (SENHASTIP) VALUES ('E'); END");
  // With the constants this is 100000 - 60 - 40 = 99900. Tickets 99900 to 99939 are called but
  // unfinished, so they are the history. Tickets 99940 to 99999 have CHAMAR_SEN 'S' and wait.
  // MOD(i, 3) spreads those 60 over the three companies, 20 each, which matches kWaiting.
  const std::string open_from = std::to_string(kTickets - 3 * kWaiting - 40);
  // Dates run from 199 days ago (i = 0) to today (i = 99999, since 99999 / 500 = 199). Each day's
  // 500 tickets are one minute apart from 08:00 (28800 s), so i = 499 falls at 16:19. A finished
  // ticket is closed 0.01 day, about 14 minutes, after its call.
  db.Exec(
      "EXECUTE BLOCK AS DECLARE i INTEGER = 0; DECLARE d DATE; DECLARE h TIME; BEGIN "
      "WHILE (i < " +
      std::to_string(kTickets) +
      ") DO BEGIN "
      "  d = DATEADD(DAY, -(199 - i / 500), CURRENT_DATE); "
      "  h = DATEADD(SECOND, 28800 + MOD(i, 500) * 60, TIME '00:00:00'); "
      "  INSERT INTO SE_SENHAS (COD_EMP_SEN, CODIGO_SEN, COD_TPS_SEN, DATA_SEN, COD_USR_SEN, "
      "    HORA_SEN, DESCR_SEN, LOCAL_SEN, CHAMAR_SEN, CHAMOU_SEN, DTCHAMOU_SEN, DTFINALIZOU_SEN) "
      "  VALUES (1 + MOD(:i, 3), :i, 1 + MOD(:i, 4), :d, 1 + MOD(:i, 20), :h, "
      "    'A' || LPAD(MOD(:i, 1000), 3, '0'), 'Recepção', "
      "    IIF(:i >= " +
      open_from + " + 40, 'S', 'X'), IIF(:i >= " + open_from +
      " + 40, 'N', 'S'), "
      "    IIF(:i >= " +
      open_from +
      " + 40, NULL, CAST(:d || ' ' || :h AS TIMESTAMP)), "
      "    IIF(:i >= " +
      open_from +
      ", NULL, CAST(:d || ' ' || :h AS TIMESTAMP) + 0.01)); "
      "  i = i + 1; END END");
  // Recomputes index selectivity after the bulk load. The server then plans against the filled
  // table, which is what the plans printed in main show.
  for (const char* index : {"IX_SE_SENHAS_CHAVE", "IX_SE_SENHAS_CHAMAR", "IX_SE_SENHAS_ABERTAS"})
    db.Exec(std::string("SET STATISTICS INDEX ") + index);
}

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Takes the vector by value, so sorting leaves the caller's samples in their order. An even count
// averages the two middle values: {1, 2, 3, 4} gives 2.5.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The panel's way: close, new text, bind the company code, open, read the labels' fields.
struct LayerRun {
  // The connection flags are set before Configure adds the database settings. Both queries then
  // point at the connection. History is opened at once and stays open between calls, so each Once
  // runs while another dataset is open on the same connection.
  explicit LayerRun(testsupport::ScratchDatabase& db) {
    c.KeepConnection = false;
    c.AutoReconnect = true;
    c.AutoStop = false;
    db.Configure(c);
    history.Connection = qrx.Connection = &c;
    history.SetSQL(kHistorico);
    history.Open();  // holds the connection, as qrDados does
  }
  // Every call repeats the whole cycle: it closes the query, sets the text again, binds the text
  // "1" to both placeholders and reads three fields of the first row. main compares their
  // concatenation with RawRun::Once.
  std::string Once() {
    qrx.Close();
    qrx.SetSQL(kProximaSenha);
    qrx.Params = {std::string("1"), std::string("1")};
    qrx.Open();
    return qrx.FieldByName("DESCR_SEN").AsString() + qrx.FieldByName("IDOPSENHA_USR").AsString() +
           qrx.FieldByName("IDOPSENHANRO_USR").AsString();
  }
  // Only the close, the new text and the reopen are timed. The query is left open afterwards, as
  // the constructor left it.
  double HistoryOnce() {
    const auto start = Clock::now();
    history.Close();
    history.SetSQL(kHistorico);
    history.Open();
    return Ms(Clock::now() - start);
  }

  // c is declared before both queries, so it is destroyed after them while they still point at it.
  data::TFDConnection c{nullptr};
  data::TFDQuery history{nullptr};
  data::TFDQuery qrx{nullptr};
};

// The same work on a bare attachment with the statement prepared once, as the layer keeps it
// between polls: bind two texts, fetch every row, read the first row's three label columns.
struct RawRun {
  explicit RawRun(testsupport::ScratchDatabase& db) {
    data::fb::Dpb dpb;
    // Logs in as SYSDBA with the WIN1252 character set and dialect 3. Text columns therefore come
    // back as WIN1252 bytes, which main converts before comparing.
    dpb.Add(isc_dpb_user_name, "SYSDBA")
        .Add(isc_dpb_password, testsupport::TestServer::SysdbaPassword())
        .Add(isc_dpb_lc_ctype, "WIN1252")
        .Add(isc_dpb_sql_dialect, 3);
    attachment.Reset(
        data::fb::AttachDatabase(st(),
                                 data::fb::AttachString(testsupport::TestServer::Host(),
                                                        testsupport::TestServer::Port(), db.Path()),
                                 dpb));
    // A single read-committed, record-version, no-wait transaction is started here and kept for
    // the object's whole life. Every Once runs inside it.
    static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                        isc_tpb_rec_version, isc_tpb_nowait};
    transaction.Reset(attachment->startTransaction(st(), sizeof tpb, tpb));
    // The statement is prepared once in dialect 3, with its metadata fetched at prepare. Each Once
    // only binds and executes it.
    statement.Reset(attachment->prepare(st(), transaction.get(), 0, kProximaSenha, 3,
                                        IStatement::PREPARE_PREFETCH_METADATA));
  }
  // Releases in reverse order of creation: statement, then transaction (committed), then
  // attachment. A failure in one step skips the later steps, and the exception is swallowed so the
  // destructor never throws.
  ~RawRun() {
    try {
      statement.Finish([&](IStatement* s) { s->free(st()); });
      transaction.Finish([&](ITransaction* t) { t->commit(st()); });
      attachment.Finish([&](IAttachment* a) { a->detach(st()); });
    } catch (const data::fb::FbException&) {
    }
  }
  ThrowStatusWrapper* st() { return status.get(); }

  std::string Once() {
    // Rebuilds the input message on every call, and this cost is part of the timing. Both
    // parameters become VARYING of length 1 with character set number 127.
    data::fb::Ref<IMessageMetadata> in(statement->getInputMetadata(st()));
    data::fb::Ref<IMetadataBuilder> builder(in->getBuilder(st()));
    for (unsigned i = 0; i < 2; ++i) {
      builder->setType(st(), i, SQL_VARYING);
      builder->setLength(st(), i, 1);
      builder->setCharSet(st(), i, 127);
    }
    data::fb::Ref<IMessageMetadata> input(builder->getMetadata(st()));
    std::vector<unsigned char> in_buffer(input->getMessageLength(st()), 0);
    // A VARYING slot is a 16-bit length followed by the bytes. Writing length 1 and then '1' binds
    // the text "1", the company code LayerRun also binds.
    for (unsigned i = 0; i < 2; ++i) {
      unsigned char* p = in_buffer.data() + input->getOffset(st(), i);
      const ISC_USHORT length = 1;
      std::memcpy(p, &length, sizeof length);
      p[sizeof length] = '1';
    }
    data::fb::Ref<IMessageMetadata> out(statement->getOutputMetadata(st()));
    // One buffer is reused for every fetched row and sized to the whole output message.
    std::vector<unsigned char> row(out->getMessageLength(st()));
    data::fb::Ref<IResultSet> cursor(statement->openCursor(st(), transaction.get(), input.get(),
                                                           in_buffer.data(), out.get(), 0));
    std::string first;
    // Zero-based positions in the select list. ID is column 0, so DESCR_SEN is at 7, and LOCAL_SEN
    // at 8 is skipped.
    const unsigned columns[] = {7, 9, 10};  // DESCR_SEN, IDOPSENHA_USR, IDOPSENHANRO_USR
    // Every row is fetched, but only the first is decoded. When no row comes back, the function
    // returns an empty string.
    for (bool at_first = true; cursor->fetchNext(st(), row.data()) == IStatus::RESULT_OK;
         at_first = false) {
      if (!at_first) continue;
      for (unsigned c : columns) {
        // Reads each column as VARYING: a 16-bit length at the column's offset, followed by that
        // many WIN1252 bytes.
        const unsigned char* p = row.data() + out->getOffset(st(), c);
        ISC_USHORT length;
        std::memcpy(&length, p, sizeof length);
        first.append(reinterpret_cast<const char*>(p + sizeof length), length);
      }
    }
    // Only the cursor is closed here. The transaction and the prepared statement stay open for the
    // next call.
    cursor.Finish([&](IResultSet* r) { r->close(st()); });
    return first;
  }

  data::fb::Status status;
  data::fb::Ref<IAttachment> attachment;
  data::fb::Ref<ITransaction> transaction;
  data::fb::Ref<IStatement> statement;
};

// Prepares a separate statement in RawRun's transaction, asking for the legacy plan text. It
// prints the plan and then frees the statement.
void PrintPlan(RawRun& raw, const char* name, const char* sql) {
  data::fb::Ref<IStatement> statement(raw.attachment->prepare(
      raw.st(), raw.transaction.get(), 0, sql, 3, IStatement::PREPARE_PREFETCH_LEGACY_PLAN));
  std::printf("plan of the %s query:%s\n", name, statement->getPlan(raw.st(), false));
  statement.Finish([&](IStatement* s) { s->free(raw.st()); });
}

}  // namespace

// Order matters: the database is filled before either run attaches, and LayerRun's history query
// is already open before any timing starts.
int main() {
  try {
    std::printf("filling a scratch database with %d tickets...\n", kTickets);
    testsupport::ScratchDatabase db;
    Fill(db);
    LayerRun layer(db);
    RawRun raw(db);
    PrintPlan(raw, "next-ticket", kProximaSenha);
    PrintPlan(raw, "history", kHistorico);

    // Warm both paths (server caches, client connections), then alternate them run by run so
    // that drift on the machine weighs on both alike.
    for (int i = 0; i < 20; ++i) {
      layer.Once();
      raw.Once();
    }
    // The layer gives UTF-8, the raw path the server's WIN1252 bytes.
    const std::string first = layer.Once();
    // Checks that both paths return the same first row before timing them. An empty layer result
    // also fails, since matching empty strings would prove nothing.
    if (first.empty() || first != data::TextCodec("WIN1252").ToUtf8(raw.Once())) {
      std::fprintf(stderr, "the two paths read different rows\n");
      return 1;
    }
    std::vector<double> layer_ms, raw_ms, history_ms;
    // Each sample covers one complete Once. On the raw side that includes rebuilding the metadata
    // and the buffers.
    for (int i = 0; i < kRuns; ++i) {
      auto start = Clock::now();
      layer.Once();
      layer_ms.push_back(Ms(Clock::now() - start));
      start = Clock::now();
      raw.Once();
      raw_ms.push_back(Ms(Clock::now() - start));
    }
    // The history query is timed in a separate loop of 200 runs, after the paired runs have
    // finished.
    for (int i = 0; i < 200; ++i) history_ms.push_back(layer.HistoryOnce());

    const double layer_median = Median(layer_ms), raw_median = Median(raw_ms);
    std::printf("next-ticket query, %d runs each, %d tickets\n", kRuns, kTickets);
    std::printf("  TFDQuery median:     %.3f ms\n", layer_median);
    std::printf("  raw OO API median:   %.3f ms\n", raw_median);
    // The 1.10 target is only printed. The exit status is 0 whatever the ratio.
    std::printf("  ratio:               %.3f (target <= 1.10)\n", layer_median / raw_median);
    std::printf("history query through TFDQuery, 200 runs: median %.3f ms\n", Median(history_ms));
    return 0;
  } catch (const data::EFDException& e) {
    std::fprintf(stderr, "bench_data: %s (code %lld)\n", e.what(),
                 static_cast<long long>(e.Code()));
  } catch (const data::fb::FbException& e) {
    std::fprintf(stderr, "bench_data: %s\n", data::fb::Error(e).what());
  }
  return 1;
}
