#pragma once
// Data-access layer over the Firebird client: connections and queries with the behaviour the
// panel relies on (connect on demand, no idle connection, automatic reconnection, transactions
// begun by themselves and never ended by the layer).
//
// Texts are UTF-8 on our side and the connection's character set ("CharacterSet") on the
// server's. Dates read as text are DD.MM.YYYY, times HH:NN:SS, timestamps both with a blank
// between; integers are their decimal digits; NULL and "no row" read as the empty text.
//
// One connection and its queries serve one thread at a time; different connections share
// nothing but the client library.
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "rtl/DB.h"
#include "rtl/Classes.h"

namespace data {

// Every error of the layer: the client's own formatted message and its code (the first
// status-vector code; 0 for the layer's own errors).
class EFDException : public std::runtime_error {
 public:
  EFDException(const std::string& message, std::int64_t code)
      : std::runtime_error(message), code_(code) {}
  std::int64_t Code() const { return code_; }

 private:
  std::int64_t code_;
};

// name=value list; names compare without regard to case. Setting a non-empty value replaces the
// entry in its place or appends it; setting an empty value removes the entry.
class TFDParams {
 public:
  std::string Value(std::string_view name) const;  // empty when absent
  void SetValue(std::string_view name, std::string_view value);
  const std::vector<std::pair<std::string, std::string>>& Entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

struct ConnectionImpl;
struct Hold;  // a query's hold on its connection (data/Internal.h)

// Parameters used when connecting: DriverID ("FB"), Protocol ("TCPIP", the only one), Server, Port,
// DataBase, User_Name, Password, CharacterSet, SQLDialect (3 when absent).
class TFDConnection : public rtl::TComponent {
 public:
  explicit TFDConnection(rtl::TComponent* owner);
  ~TFDConnection() override;

  // The "DriverID" parameter.
  std::string DriverName() const;
  void SetDriverName(std::string_view name);
  TFDParams& Params() { return params_; }
  const TFDParams& Params() const { return params_; }

  bool Connected() const;
  // true connects with the current parameters (BeforeConnect first) and keeps the connection up
  // until set false; false disconnects (closing its queries, committing an open transaction);
  // the value it already has does nothing.
  void SetConnected(bool value);

  bool LoginPrompt = false;    // never asks anyone: stored for the layout only
  bool AutoReconnect = false;  // restore a lost link once, without BeforeConnect
  bool KeepConnection = true;  // false: close as soon as nothing holds the connection
  bool AutoStop = true;        // false: a transaction begun by a statement stays open
  // Runs before every connect that an operation asks for (not before restoring a lost link).
  rtl::TNotifyEvent BeforeConnect;

  // True while a transaction is active, whoever began it; never connects.
  bool InTransaction() const;
  // Connects on demand; raises when a transaction is already active. Such a transaction holds
  // the connection until Commit or Rollback.
  void StartTransaction();
  // End the active transaction; without one they do nothing.
  void Commit();
  void Rollback();
  // Runs one statement in the active transaction (begun on demand); rows changed.
  using Param = std::variant<std::monostate, std::int64_t, std::string, std::tm /*date*/>;
  std::int64_t ExecSQL(std::string_view sql, const std::vector<Param>& params = {});

  // For the layer's queries. Runs `sql` with `params` and fetches every row into `hold`, in the
  // active transaction, connecting and beginning on demand and restoring a lost link as every
  // operation does; from then on the hold holds the connection until Release. A hold that has a
  // statement was prepared from `sql`.
  void Fetch(Hold& hold, std::string_view sql, const std::vector<Param>& params);
  // Lets go of `hold`: its statement is kept for reuse, and an idle connection closes.
  void Release(Hold& hold);

  bool SetProperty(std::string_view name, const rtl::PropertyValue& value) override;
  bool SetEvent(std::string_view event, rtl::TNotifyEvent handler) override;

 private:
  // Runs one operation: restores a lost link and runs it again once (unless that would lose
  // work of the transaction), then closes an idle connection.
  void Run(const std::function<void()>& op, bool discards_work = false);
  void RunOnce(const std::function<void()>& op, bool discards_work);
  void Connect(bool run_before_connect);
  bool BeginIfNeeded();  // connects on demand; true when it began the transaction
  void EndAutoTransaction(bool began);
  void Restore();
  // Closes the link; `link_up` false only drops the handles of a broken one.
  void Disconnect(bool link_up);
  void CloseIfIdle();

  TFDParams params_;
  std::unique_ptr<ConnectionImpl> impl_;
};

struct QueryImpl;

// One column of a query's current row. Valid until the query is opened, closed or given new SQL.
class TField {
 public:
  const std::string& FieldName() const;
  bool IsNull() const;           // also true when the result has no row
  std::string AsString() const;  // empty for null or no row
  std::tm AsDateTime() const;    // DATE or TIMESTAMP; raises for null and other types

 private:
  friend class TFDQuery;
  TField(const QueryImpl* query, std::size_t index) : query_(query), index_(index) {}
  const QueryImpl* query_;
  std::size_t index_;
};

// Values for the '?' markers are bound by position: a string as text (the server converts it to
// the column's type, and one that is no number fails for a numeric column), a std::tm as a DATE,
// an integer as a BIGINT, std::monostate as NULL.
class TFDQuery : public rtl::TDataSet {
 public:
  explicit TFDQuery(rtl::TComponent* owner);
  ~TFDQuery() override;

  TFDConnection* Connection = nullptr;
  // Replacing the text closes the query and releases its hold on the connection.
  const std::string& SQL() const;
  void SetSQL(std::string text);
  // Values for the '?' markers of the text, in order; cleared by SetSQL.
  std::vector<TFDConnection::Param> Params;

  // Prepares (connecting on demand; from then on the query holds the connection), executes and
  // fetches every row; the first row is current. Does nothing when already open.
  void Open();
  void Close();  // keeps the prepared statement and with it the hold on the connection
  bool IsEmpty() const;
  // The current row moves with First/Next; Eof is true past the last row (or without rows).
  void First();
  void Next();
  bool Eof() const;
  // A column of the open result by name (without regard to case); raises when there is none.
  TField& FieldByName(std::string_view name);

  bool Active() const override;
  std::vector<std::string> FieldNames() const override;
  std::size_t RecordCount() const override;
  std::string DisplayText(std::size_t row, std::string_view field) const override;
  std::uint64_t Version() const override;

  bool SetProperty(std::string_view name, const rtl::PropertyValue& value) override;

 private:
  TFDConnection& RequireConnection() const;
  // Lets go of the connection the query holds, which closes when nothing else holds it.
  void ReleaseHold();
  std::string sql_;
  std::unique_ptr<QueryImpl> impl_;
};

// Makes TFDConnection and TFDQuery known to stored layouts.
void RegisterClasses();

}  // namespace data
