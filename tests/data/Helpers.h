#pragma once
// A panel-like connection on a scratch database: parameters set in BeforeConnect, which counts
// its runs, and the panel's stored options.
#include <ibase.h>

#include <memory>
#include <string>

#include "data/FireDAC.h"
#include "tests/support/ScratchDatabase.h"

namespace datatest {

struct PanelConnection {
  explicit PanelConnection(testsupport::ScratchDatabase& db) : db(db) {
    c.KeepConnection = false;
    c.AutoReconnect = true;
    c.AutoStop = false;
    c.BeforeConnect = [this](rtl::TObject*) {
      ++connects;
      this->db.Configure(c);
    };
  }
  std::unique_ptr<data::TFDQuery> NewQuery(const std::string& sql = {}) {
    auto q = std::make_unique<data::TFDQuery>(nullptr);
    q->Connection = &c;
    if (!sql.empty()) q->SetSQL(sql);
    return q;
  }

  testsupport::ScratchDatabase& db;
  data::TFDConnection c{nullptr};
  int connects = 0;
};

// Opens `sql` on its own connection and gives the first row's `field` as text.
inline std::string FirstValue(testsupport::ScratchDatabase& db, const std::string& sql,
                              const std::string& field) {
  auto rows = db.Query(sql);
  if (rows.empty()) return "<no row>";
  return rows[0][field].value_or("<null>");
}

}  // namespace datatest
