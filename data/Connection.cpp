// TFDConnection: connect on demand, the hold rule, automatic reconnection and transactions.
#include <algorithm>
#include <optional>

#include "data/Internal.h"
#include "rtl/Settings.h"
#include "rtl/SysUtils.h"

namespace data {

using namespace Firebird;

namespace {

// Compares without regard to case by upper-casing both sides. It is used for parameter names and
// the driver ID.
bool SameText(std::string_view a, std::string_view b) {
  return rtl::UpperCase(a) == rtl::UpperCase(b);
}

// Long enough for a distant server's handshake, short enough that a silent one fails the connect
// (and the page or the polling cycle says so) well within a request's time.
constexpr int kConnectTimeoutSeconds = 10;

// Read committed with record versions, no wait on lock conflicts, read-write.
constexpr unsigned char kTransactionOptions[] = {
    isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait};

}  // namespace

// Returns the first entry that matches the name, ignoring case. The result is empty when there is
// none, so a missing parameter and an empty one read the same.
std::string TFDParams::Value(std::string_view name) const {
  for (const auto& [n, v] : entries_)
    if (SameText(n, name)) return v;
  return {};
}

// An empty value removes the entry. Otherwise an existing entry keeps its place and its spelling
// of the name and gets the new value, or a new entry is appended.
void TFDParams::SetValue(std::string_view name, std::string_view value) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const auto& e) { return SameText(e.first, name); });
  if (value.empty()) {
    if (it != entries_.end()) entries_.erase(it);
  } else if (it != entries_.end()) {
    it->second = value;
  } else {
    entries_.emplace_back(name, value);
  }
}

EFDException ConnectionImpl::Error(const FbException& e) const {
  return fb::Error(e, codec.get());
}

// Reset releases any attachment held before. Enrolment lets the process stop cancel statements
// running on this one.
void ConnectionImpl::SetAttachment(IAttachment* made) {
  attachment.Reset(made);
  fb::Enrol(made);
}

// The attachment leaves the enrolment before ownership moves out. The moved-from Ref is null, so
// Connected() turns false at once.
fb::Ref<IAttachment> ConnectionImpl::TakeAttachment() {
  if (attachment) fb::Leave(attachment.get());
  return std::move(attachment);
}

// A parked statement with identical text is taken out of the pool, so no two users share one. Any
// other text is prepared anew.
std::unique_ptr<Statement> ConnectionImpl::Prepare(std::string_view sql) {
  const auto found =
      std::find_if(spare.begin(), spare.end(), [&](const auto& s) { return s->Text() == sql; });
  if (found == spare.end()) return std::make_unique<Statement>(*this, sql);
  std::unique_ptr<Statement> statement = std::move(*found);
  spare.erase(found);
  return statement;
}

// The pool is kept oldest first, so a ninth statement evicts the one parked longest ago.
void ConnectionImpl::Park(std::unique_ptr<Statement> statement) {
  constexpr std::size_t kMostSpare = 8;
  if (spare.size() == kMostSpare) spare.erase(spare.begin());  // freed on the server as it goes
  spare.push_back(std::move(statement));
}

// link_up tells each statement whether the server can still be asked to free it.
void ConnectionImpl::DropSpare(bool link_up) {
  for (const auto& statement : spare) statement->Drop(link_up);
  spare.clear();
}

// version rises on each open and on each close that changes something, so two reads with the same
// version saw the same rows.
void Hold::Open(std::vector<std::string> column_names, std::vector<std::vector<Value>> result) {
  names = std::move(column_names);
  rows = std::move(result);
  active = true;
  ++version;
}

void Hold::Close() {
  if (!active) return;
  active = false;
  rows.clear();
  names.clear();
  ++version;
}

void Hold::DropStatement(bool link_up) {
  if (!statement) return;
  statement->Drop(link_up);
  statement.reset();
}

// Used when the connection goes away: the hold forgets its rows, its statement and its connection.
void Hold::Lose(bool link_up) {
  Close();
  DropStatement(link_up);
  connection = nullptr;
}

TFDConnection::TFDConnection(rtl::TComponent* owner)
    : rtl::TComponent(owner), impl_(std::make_unique<ConnectionImpl>()) {}

// Disconnect(true) commits any open transaction and detaches. A failure must not leave the
// destructor.
TFDConnection::~TFDConnection() {
  try {
    Disconnect(true);
  } catch (const rtl::Exception&) {
    // Freed anyway: the server rolls back what it could not commit.
  }
}

std::string TFDConnection::DriverName() const {
  return params_.Value("DriverID");
}

void TFDConnection::SetDriverName(std::string_view name) {
  params_.SetValue("DriverID", name);
}

bool TFDConnection::Connected() const {
  return static_cast<bool>(impl_->attachment);
}

// The flag is set inside the operation because Run calls CloseIfIdle after it, and without the
// flag that call would close the new connection.
void TFDConnection::SetConnected(bool value) {
  if (value == Connected()) return;
  if (value) {
    Run([&] {
      Connect(true);
      impl_->connected_on_request = true;
    });
  } else {
    Disconnect(true);
  }
}

bool TFDConnection::InTransaction() const {
  return static_cast<bool>(impl_->transaction);
}

// The explicit flag keeps CloseIfIdle from closing the connection. It also makes a lost link fail
// the next operation instead of retrying it.
void TFDConnection::StartTransaction() {
  Run([&] {
    if (impl_->transaction) throw EFDException("A transaction is already active", 0);
    BeginIfNeeded();
    impl_->explicit_transaction = true;
  });
}

namespace {

// Finish forgets the handle only when commit or rollback succeeds. On failure the transaction
// stays owned and the flags stay set.
void EndTransaction(ConnectionImpl& c, bool commit) {
  if (!c.transaction) return;
  c.transaction.Finish([&](ITransaction* t) { commit ? t->commit(c.st()) : t->rollback(c.st()); });
  c.explicit_transaction = c.transaction_wrote = false;
}

}  // namespace

void TFDConnection::Commit() {
  Run([&] { EndTransaction(*impl_, true); });
}

void TFDConnection::Rollback() {
  // A lost link has undone the transaction already: that is what a roll-back asks for.
  Run([&] { EndTransaction(*impl_, false); }, true);
}

// The statement is parked only after it ran. If Execute throws, it is destroyed instead.
// transaction_wrote marks work that a reconnect would lose.
std::int64_t TFDConnection::ExecSQL(std::string_view sql, const std::vector<Param>& params) {
  std::int64_t rows = 0;
  Run([&] {
    const bool began = BeginIfNeeded();
    std::unique_ptr<Statement> statement = impl_->Prepare(sql);
    rows = statement->Execute(params);
    impl_->transaction_wrote = true;
    impl_->Park(std::move(statement));
    EndAutoTransaction(began);
  });
  return rows;
}

// The idle check runs on both paths. After a failure, an error from the check is swallowed. After
// success, it propagates.
void TFDConnection::Run(const std::function<void()>& op, bool discards_work) {
  try {
    RunOnce(op, discards_work);
  } catch (...) {
    try {
      CloseIfIdle();
    } catch (const rtl::Exception&) {
      // The operation's own failure is the one to report.
    }
    throw;
  }
  CloseIfIdle();
}

// Retries once, and only for a lost link on a connection that was already up. For example, an
// auto-commit ExecSQL with no transaction open has nothing at stake: Restore reconnects and the
// operation runs again. With an explicit transaction open, the lost error is thrown. Rollback
// passes discards_work, so it is retried.
void TFDConnection::RunOnce(const std::function<void()>& op, bool discards_work) {
  ConnectionImpl& c = *impl_;
  const bool was_connected = Connected();
  const bool work_at_stake = c.transaction && (c.explicit_transaction || c.transaction_wrote);
  std::optional<EFDException> lost;
  try {
    op();
    return;
  } catch (const FbException& e) {
    // A failure while connecting, or one that is not a lost link, is reported as is.
    if (!was_connected || !fb::IsLostLink(e.getStatus())) throw c.Error(e);
    lost = c.Error(e);
  }
  if (!AutoReconnect) {
    Disconnect(false);
    throw *lost;
  }
  Restore();
  // The transaction went with the link: running on would commit only part of its work.
  if (work_at_stake && !discards_work) throw *lost;
  try {
    op();
  } catch (const FbException& e) {
    EFDException error = c.Error(e);
    if (fb::IsLostLink(e.getStatus())) Disconnect(false);
    throw error;
  }
}

// All parameters are checked before the attach. The codec is installed first, so that error texts
// from the attach can be decoded.
void TFDConnection::Connect(bool run_before_connect) {
  if (run_before_connect && BeforeConnect) BeforeConnect(this);
  ConnectionImpl& c = *impl_;
  if (!SameText(DriverName(), "FB"))
    throw EFDException("Driver \"" + DriverName() + "\" is not supported", 0);

  const std::string charset = params_.Value("CharacterSet");
  auto codec = std::make_unique<TextCodec>(charset);
  const std::string dialect = params_.Value("SQLDialect");
  if (!dialect.empty() && dialect != "1" && dialect != "3")
    throw EFDException("SQL dialect \"" + dialect + "\" is not supported", 0);
  // An empty dialect means 3.
  c.dialect = dialect == "1" ? 1 : 3;

  const std::string protocol = rtl::UpperCase(params_.Value("Protocol"));
  if (!protocol.empty() && protocol != "TCPIP")
    throw EFDException("Protocol \"" + params_.Value("Protocol") + "\" is not supported", 0);
  // For example, Server db, Port 3050 and DataBase /data/x.fdb give db/3050:/data/x.fdb.
  const std::string target =
      fb::AttachString(params_.Value("Server"), params_.Value("Port"), params_.Value("DataBase"));

  fb::Dpb dpb;
  if (const std::string user = params_.Value("User_Name"); !user.empty())
    dpb.Add(isc_dpb_user_name, user);
  if (const std::string password = params_.Value("Password"); !password.empty())
    dpb.Add(isc_dpb_password, password);
  if (!charset.empty()) dpb.Add(isc_dpb_lc_ctype, charset);
  dpb.Add(isc_dpb_sql_dialect, static_cast<int>(c.dialect));
  // A server that takes the connection and never answers fails the connect in this time instead
  // of holding the thread for minutes.
  dpb.Add(isc_dpb_connect_timeout, kConnectTimeoutSeconds);
  // Over the network only: the client would otherwise also try its embedded engine, which has no
  // business in a web server's process.
  dpb.Add(isc_dpb_config, std::string_view("Providers=Remote"));

  c.codec = std::move(codec);
  try {
    c.SetAttachment(fb::AttachDatabase(c.st(), target, dpb));
  } catch (const FbException& e) {
    // The server names the file as its file system does (in UTF-8 on Linux), not in the
    // connection's character set.
    EFDException error = fb::Error(e);
    if (!rtl::IsUtf8(error.what())) error = c.Error(e);
    throw error;
  }
}

// Returns true only when it started the transaction itself. Only that caller ends it, through
// EndAutoTransaction.
bool TFDConnection::BeginIfNeeded() {
  ConnectionImpl& c = *impl_;
  if (!Connected()) Connect(true);
  if (c.transaction) return false;
  c.transaction.Reset(
      c.attachment->startTransaction(c.st(), sizeof kTransactionOptions, kTransactionOptions));
  return true;
}

void TFDConnection::EndAutoTransaction(bool began) {
  if (began && AutoStop) EndTransaction(*impl_, true);
}

// Everything here belongs to the dead link, so it is dropped without server calls. Connect(false)
// skips BeforeConnect. If the reconnect fails, the connection is left fully disconnected.
void TFDConnection::Restore() {
  ConnectionImpl& c = *impl_;
  for (Hold* hold : c.holds) hold->DropStatement(false);
  c.DropSpare(false);
  c.transaction.Reset();
  c.TakeAttachment();
  c.explicit_transaction = c.transaction_wrote = false;
  try {
    Connect(false);
  } catch (const FbException& e) {
    EFDException error = c.Error(e);
    Disconnect(false);
    throw error;
  } catch (...) {
    Disconnect(false);
    throw;
  }
}

// A hold is registered with this connection only once and keeps its statement for the next fetch.
// Column names are read after Run, from the statement the hold now owns.
void TFDConnection::Fetch(Hold& hold, std::string_view sql, const std::vector<Param>& params) {
  std::vector<std::string> names;
  std::vector<std::vector<Value>> rows;
  Run([&] {
    const bool began = BeginIfNeeded();
    if (!hold.statement) hold.statement = impl_->Prepare(sql);
    if (!hold.connection) {
      hold.connection = this;
      impl_->holds.push_back(&hold);
    }
    rows = hold.statement->Fetch(params);
    EndAutoTransaction(began);
  });
  for (const Column& column : hold.statement->Columns()) names.push_back(column.name);
  hold.Open(std::move(names), std::move(rows));
}

// A hold that belongs to another connection, or to none, is ignored. Its statement goes back to
// the pool for reuse.
void TFDConnection::Release(Hold& hold) {
  if (hold.connection != this) return;
  if (hold.statement) impl_->Park(std::move(hold.statement));
  hold.connection = nullptr;
  std::erase(impl_->holds, &hold);
  CloseIfIdle();
}

// The holds are swapped out first, so the list is empty while each one is lost. With the link up,
// an open transaction is committed. The first failure is kept, but detaching still goes ahead, and
// that failure is thrown last.
void TFDConnection::Disconnect(bool link_up) {
  ConnectionImpl& c = *impl_;
  for (Hold* hold : std::exchange(c.holds, {})) hold->Lose(link_up);
  c.DropSpare(link_up);
  std::optional<EFDException> failure;
  if (c.transaction && link_up) {
    try {
      EndTransaction(c, true);
    } catch (const FbException& e) {
      failure = c.Error(e);
    }
  }
  c.transaction.Reset();
  c.explicit_transaction = c.transaction_wrote = false;
  fb::Ref<IAttachment> attachment = c.TakeAttachment();
  if (attachment && link_up) {
    try {
      attachment.Finish([&](IAttachment* a) { a->detach(c.st()); });
    } catch (const FbException& e) {
      if (!failure) failure = c.Error(e);
    }
  }
  c.connected_on_request = false;
  if (failure) throw *failure;
}

// The connection stays open while KeepConnection is set, a hold is open, an explicit transaction
// runs, or it was connected on request.
void TFDConnection::CloseIfIdle() {
  const ConnectionImpl& c = *impl_;
  if (!KeepConnection && Connected() && c.holds.empty() && !c.explicit_transaction &&
      !c.connected_on_request)
    Disconnect(true);
}

// Each Params entry is split at its first '='. For example, Password=a=b gives Password the value
// a=b, and an empty value removes the parameter.
bool TFDConnection::SetProperty(std::string_view name, const rtl::PropertyValue& value) {
  const auto read_params = [this](const rtl::PropertyValue& entries) {
    for (const std::string& entry : rtl::ReadStrings(entries)) {
      const auto eq = entry.find('=');
      if (eq == std::string::npos) throw rtl::ELayoutError("entry without '=': " + entry);
      params_.SetValue(entry.substr(0, eq), entry.substr(eq + 1));
    }
  };
  // The layer always connects and begins transactions on demand.
  const auto always_on = [](std::string_view option) -> rtl::SettingReader {
    // Accepts only true: these options cannot be turned off.
    return [option](const rtl::PropertyValue& on) {
      if (!rtl::ReadBool(on))
        throw rtl::ELayoutError(std::string(option) + " off is not supported");
    };
  };
  const auto read_options = [&](const rtl::PropertyValue& options) {
    rtl::ReadEntries(options, {{"AutoReconnect", rtl::Into(AutoReconnect, rtl::ReadBool)},
                               {"KeepConnection", rtl::Into(KeepConnection, rtl::ReadBool)},
                               {"AutoStop", rtl::Into(AutoStop, rtl::ReadBool)},
                               {"AutoConnect", always_on("AutoConnect")},
                               {"AutoStart", always_on("AutoStart")}});
  };
  const auto apply = [&] {
    return rtl::ReadNamed(
        name, value,
        {{"Params", read_params},
         {"DriverName",
          [this](const rtl::PropertyValue& driver) { SetDriverName(rtl::ReadString(driver)); }},
         {"LoginPrompt", rtl::Into(LoginPrompt, rtl::ReadBool)},
         {"ResourceOptions", read_options},
         {"TxOptions", read_options}});
  };
  // Names that this class does not read are passed to TComponent.
  return rtl::Setting(*this, name, apply) || rtl::TComponent::SetProperty(name, value);
}

bool TFDConnection::SetEvent(std::string_view event, rtl::TNotifyEvent handler) {
  // Only BeforeConnect is kept here. Any other event goes to TComponent.
  if (event != "BeforeConnect") return rtl::TComponent::SetEvent(event, std::move(handler));
  BeforeConnect = std::move(handler);
  return true;
}

void RegisterClasses() {
  rtl::RegisterComponentClass<TFDConnection>("TFDConnection");
  rtl::RegisterComponentClass<TFDQuery>("TFDQuery");
}

}  // namespace data
