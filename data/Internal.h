#pragma once
// Shared inside the layer only: the connection's handles, a prepared statement with its messages
// and a query's hold on its connection.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "data/Client.h"
#include "data/Codec.h"
#include "data/FireDAC.h"

namespace data {

// A fetched value.
struct Scaled {
  std::int64_t value;
  int scale;  // value * 10^scale
};
struct Date {
  int year, month, day;
};
struct Time {
  int hour, minute, second;
};
struct Stamp {
  Date date;
  Time time;
};
using Value = std::variant<std::monostate, Scaled, double, bool, std::string, Date, Time, Stamp>;

struct ConnectionImpl;

struct Column {
  std::string name;
  unsigned type;
  int sub_type;
  unsigned length;
  int scale;
  unsigned charset;
  unsigned offset;
  unsigned null_offset;
};

// One prepared statement on the connection's current attachment.
class Statement {
 public:
  Statement(ConnectionImpl& c, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  const std::string& Text() const { return text_; }
  const std::vector<Column>& Columns() const { return columns_; }
  // Runs a statement without a result set; rows changed.
  std::int64_t Execute(const std::vector<TFDConnection::Param>& params);
  // Runs a query and reads every row.
  std::vector<std::vector<Value>> Fetch(const std::vector<TFDConnection::Param>& params);
  // Frees the server's statement when the link is up; only drops our reference otherwise.
  void Drop(bool link_up);

 private:
  struct Input;
  Input Bind(const std::vector<TFDConnection::Param>& params);
  Value Decode(const Column& column, const unsigned char* message);
  std::string ReadBlob(const ISC_QUAD& id);

  ConnectionImpl& c_;
  std::string text_;
  fb::Ref<Firebird::IStatement> statement_;
  fb::Ref<Firebird::IMessageMetadata> input_;
  fb::Ref<Firebird::IMessageMetadata> output_;
  std::vector<Column> columns_;
  std::vector<unsigned char> row_;
};

struct ConnectionImpl {
  fb::Status status;
  std::unique_ptr<TextCodec> codec;
  unsigned dialect = 3;
  fb::Ref<Firebird::IAttachment> attachment;  // set and dropped through the two below
  fb::Ref<Firebird::ITransaction> transaction;
  bool explicit_transaction = false;  // begun by StartTransaction
  bool transaction_wrote = false;     // ExecSQL ran in it: losing it loses work
  bool connected_on_request = false;  // SetConnected(true) keeps it up
  std::vector<Hold*> holds;           // of the queries that hold the connection
  // Statements whose query let go of them, kept prepared while the attachment lives: a poll sets
  // the same texts again and again, and preparing them anew would cost as much as running them.
  std::vector<std::unique_ptr<Statement>> spare;

  // The spare statement of `sql`, or a new one prepared on the attachment.
  std::unique_ptr<Statement> Prepare(std::string_view sql);
  // Keeps `statement` for a later Prepare of its text (the oldest spare goes beyond a few).
  void Park(std::unique_ptr<Statement> statement);
  // Frees the spare statements (on the server too when the link is up).
  void DropSpare(bool link_up);

  // Takes a new attachment, enrolled for the stop (fb::Enrol).
  void SetAttachment(Firebird::IAttachment* made);
  // Gives up the attachment, no longer enrolled: the caller detaches it or lets it go.
  fb::Ref<Firebird::IAttachment> TakeAttachment();

  fb::ThrowStatusWrapper* st() { return status.get(); }
  EFDException Error(const fb::FbException& e) const;
};

// A query's hold on its connection: from the query's first open until it lets go (new text, being
// freed), the hold is in the connection's list, and the connection stays up. It carries the
// prepared statement, which a restored link drops and the next open prepares again, and the rows
// of the open result. The connection fills it and, when the link closes, empties it; the query
// reads it and closes its result.
struct Hold {
  TFDConnection* connection = nullptr;  // the connection held, if any
  std::unique_ptr<Statement> statement;
  bool active = false;             // a result is open
  std::vector<std::string> names;  // of the open result's columns
  std::vector<std::vector<Value>> rows;
  std::uint64_t version = 0;  // changes at every open and close of the result

  void Open(std::vector<std::string> column_names, std::vector<std::vector<Value>> result);
  void Close();
  // Drops the prepared statement, freeing it on the server when the link is up; an open result
  // stays readable.
  void DropStatement(bool link_up);
  // The connection closed: the result closes and the hold lets go.
  void Lose(bool link_up);
};

}  // namespace data
