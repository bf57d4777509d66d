#pragma once
// Data-access layer over the Firebird client: connections and queries with the behaviour the
// panel relies on (connect on demand, no idle connection, automatic reconnection, transactions
// begun by themselves and never ended by the layer).
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "data/DataSet.h"
#include "rtl/Classes.h"

namespace data {

// Every error of the layer: the client's own formatted message and its code (the first
// status-vector code; 0 for the layer's own errors).
class EFDException : public rtl::Exception {
 public:
  EFDException(std::string message, std::int64_t code) : rtl::Exception(message), code_(code) {}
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

class TFDQuery;
struct ConnectionImpl;

class TFDConnection : public rtl::TComponent {
 public:
  explicit TFDConnection(rtl::TComponent* owner);
  ~TFDConnection() override;

  const std::string& DriverName() const { return driver_name_; }
  void SetDriverName(std::string name);
  TFDParams& Params() { return params_; }

  bool Connected() const;
  // true connects with the current parameters (BeforeConnect first) and raises on failure;
  // false disconnects (rolling back an open transaction); the value it already has does nothing.
  void SetConnected(bool value);

  bool LoginPrompt = false;     // never asks anyone: stored for the layout only
  bool AutoReconnect = false;   // restore a lost link once, without BeforeConnect
  bool KeepConnection = true;   // false: close as soon as no query holds the connection
  bool AutoStop = true;         // false: a transaction begun by a statement stays open
  rtl::TNotifyEvent BeforeConnect;

  bool InTransaction() const;  // never connects
  void StartTransaction();     // connects on demand
  void Commit();
  void Rollback();
  // Runs one statement in the active transaction (begun on demand); rows changed.
  std::int64_t ExecSQL(std::string_view sql);
  using Param = std::variant<std::monostate, std::int64_t, std::string, std::tm /*date*/>;
  std::int64_t ExecSQL(std::string_view sql, const std::vector<Param>& params);

  bool SetProperty(std::string_view name, const rtl::PropertyValue& value) override;
  bool SetEvent(std::string_view event, rtl::TNotifyEvent handler) override;

 private:
  friend class TFDQuery;
  std::string driver_name_;
  TFDParams params_;
  std::unique_ptr<ConnectionImpl> impl_;
};

class TField {
 public:
  bool IsNull() const;
  std::string AsString() const;  // empty for null; integers as decimal digits
  std::tm AsDateTime() const;    // raises for a value that is no date/time
  // (implementation details are the layer's own)
};

class TFDQuery : public TDataSet {
 public:
  explicit TFDQuery(rtl::TComponent* owner);
  ~TFDQuery() override;

  TFDConnection* Connection = nullptr;
  // Replacing the text releases the query's hold on the connection.
  const std::string& SQL() const;
  void SetSQL(std::string text);
  // Values for the '?' markers of the text, in order; cleared by SetSQL.
  std::vector<TFDConnection::Param> Params;

  void Open();   // prepares (connecting on demand), executes and fetches every row
  void Close();  // keeps the hold on the connection
  bool IsEmpty() const;
  TField& FieldByName(std::string_view name);  // current (first) row; raises for a missing field

  bool Active() const override;
  std::vector<std::string> FieldNames() const override;
  std::size_t RecordCount() const override;
  std::string DisplayText(std::size_t row, std::string_view field) const override;

  bool SetProperty(std::string_view name, const rtl::PropertyValue& value) override;
};

}  // namespace data
