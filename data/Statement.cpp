// A prepared statement: parameters bound from the statement's own input description, results
// decoded into values.
#include <cstring>

#include "data/Internal.h"

namespace data {

using namespace Firebird;

namespace {

// Tells the server that a text parameter is in the attachment's character set.
constexpr unsigned kAttachmentCharset = 127;
// Character set whose texts pass through as raw bytes, without conversion or blank trimming.
constexpr unsigned kOctets = 1;

template <class T>
T Load(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
void Store(unsigned char* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

bool IsLeap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Only the date parts of the std::tm are used; an impossible day raises before encoding, e.g. 29
// February 2023, while 29 February 2024 passes.
ISC_DATE EncodeDate(const std::tm& t) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int year = t.tm_year + 1900, month = t.tm_mon + 1;
  if (year < 1 || year > 9999 || month < 1 || month > 12 || t.tm_mday < 1 ||
      t.tm_mday > kDays[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0))
    throw EFDException("Invalid date parameter", 0);
  return fb::Util()->encodeDate(year, month, t.tm_mday);
}

Date DecodeDate(ISC_DATE d) {
  unsigned y, m, day;
  fb::Util()->decodeDate(d, &y, &m, &day);
  return {static_cast<int>(y), static_cast<int>(m), static_cast<int>(day)};
}

// Fractions of a second are read and dropped, so times have whole seconds.
Time DecodeTime(ISC_TIME t) {
  unsigned h, m, s, fractions;
  fb::Util()->decodeTime(t, &h, &m, &s, &fractions);
  return {static_cast<int>(h), static_cast<int>(m), static_cast<int>(s)};
}

bool IsText(unsigned type) {
  return type == SQL_TEXT || type == SQL_VARYING;
}

}  // namespace

// A parameter message built for one call: its description and the bytes sent.
struct Statement::Input {
  fb::Ref<IMessageMetadata> metadata;
  std::vector<unsigned char> buffer;
};

// The text is converted to the connection's character set and prepared in the current transaction;
// the column descriptions are copied once and used to decode every row.
Statement::Statement(ConnectionImpl& c, std::string_view sql) : c_(c), text_(sql) {
  ThrowStatusWrapper* st = c.st();
  const std::string text = c.codec->FromUtf8(sql);
  statement_.Reset(c.attachment->prepare(st, c.transaction.get(),
                                         static_cast<unsigned>(text.size()), text.data(), c.dialect,
                                         IStatement::PREPARE_PREFETCH_METADATA));
  input_.Reset(statement_->getInputMetadata(st));
  output_.Reset(statement_->getOutputMetadata(st));
  const unsigned count = output_->getCount(st);
  columns_.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    // Clearing the low bit, which marks a nullable column, leaves the plain type that Decode
    // switches on; aliases are converted back to UTF-8.
    columns_.push_back({c.codec->ToUtf8(output_->getAlias(st, i)), output_->getType(st, i) & ~1u,
                        output_->getSubType(st, i), output_->getLength(st, i),
                        output_->getScale(st, i), output_->getCharSet(st, i),
                        output_->getOffset(st, i), output_->getNullOffset(st, i)});
  }
  row_.assign(output_->getMessageLength(st), 0);
}

Statement::~Statement() {
  Drop(true);
}

void Statement::Drop(bool link_up) {
  input_.Reset();
  output_.Reset();
  if (statement_ && link_up) {
    try {
      statement_.Finish([&](IStatement* s) { s->free(c_.st()); });
    } catch (const FbException&) {
      // The server frees it with the attachment.
    }
  }
  // statement_ ends empty either way, so a later Drop, such as the destructor's, frees nothing
  // more on the server.
  statement_.Reset();
}

// Values must match the markers in number, e.g. two markers and three values raise "The statement
// has 2 parameter(s), 3 given"; without markers, an empty Input makes the call send no message.
Statement::Input Statement::Bind(const std::vector<TFDConnection::Param>& params) {
  ThrowStatusWrapper* st = c_.st();
  const unsigned count = input_->getCount(st);
  if (params.size() != count)
    throw EFDException("The statement has " + std::to_string(count) + " parameter(s), " +
                           std::to_string(params.size()) + " given",
                       0);
  Input in;
  if (count == 0) return in;

  // Each value travels in its own type; the server converts it to what the statement expects.
  std::vector<std::string> texts(count);
  fb::Ref<IMetadataBuilder> builder(input_->getBuilder(st));
  for (unsigned i = 0; i < count; ++i) {
    if (std::holds_alternative<std::int64_t>(params[i])) {
      builder->setType(st, i, SQL_INT64);
      builder->setLength(st, i, sizeof(ISC_INT64));
      builder->setScale(st, i, 0);
    } else if (const auto* s = std::get_if<std::string>(&params[i])) {
      texts[i] = c_.codec->FromUtf8(*s);
      // The limit applies to the converted bytes, so a multi-byte character set reaches it with
      // fewer characters.
      if (texts[i].size() > 32765) throw EFDException("Text parameter too long", 0);
      // A text for a text column keeps that column's character set; for any other column it is
      // marked as being in the attachment's set, and the server converts it.
      const bool text = IsText(input_->getType(st, i) & ~1u);
      builder->setType(st, i, SQL_VARYING);
      // An empty text still declares length 1, while its stored length is 0.
      builder->setLength(st, i, std::max<unsigned>(1, static_cast<unsigned>(texts[i].size())));
      builder->setCharSet(st, i, text ? input_->getCharSet(st, i) : kAttachmentCharset);
    } else if (std::holds_alternative<std::tm>(params[i])) {
      builder->setType(st, i, SQL_TYPE_DATE);
      builder->setLength(st, i, sizeof(ISC_DATE));
      builder->setScale(st, i, 0);
    }
  }
  in.metadata.Reset(builder->getMetadata(st));
  in.buffer.assign(in.metadata->getMessageLength(st), 0);
  unsigned char* buffer = in.buffer.data();
  for (unsigned i = 0; i < count; ++i) {
    unsigned char* p = buffer + in.metadata->getOffset(st, i);
    // A NULL keeps the type the statement described, since only its null flag is read.
    const bool null = std::holds_alternative<std::monostate>(params[i]);
    Store<ISC_SHORT>(buffer + in.metadata->getNullOffset(st, i), null ? -1 : 0);
    if (const auto* n = std::get_if<std::int64_t>(&params[i])) {
      Store<ISC_INT64>(p, *n);
    } else if (std::holds_alternative<std::string>(params[i])) {
      // A VARYING value is its byte count followed by the bytes.
      Store<ISC_USHORT>(p, static_cast<ISC_USHORT>(texts[i].size()));
      std::memcpy(p + sizeof(ISC_USHORT), texts[i].data(), texts[i].size());
    } else if (const auto* d = std::get_if<std::tm>(&params[i])) {
      // An invalid date raises here, before anything reaches the server.
      Store<ISC_DATE>(p, EncodeDate(*d));
    }
  }
  return in;
}

std::int64_t Statement::Execute(const std::vector<TFDConnection::Param>& params) {
  ThrowStatusWrapper* st = c_.st();
  Input in = Bind(params);
  // A statement that returns columns writes its output row into row_, which Execute does not
  // return.
  const bool output = !columns_.empty();
  statement_->execute(st, c_.transaction.get(), in.metadata.get(),
                      in.buffer.empty() ? nullptr : in.buffer.data(),
                      output ? output_.get() : nullptr, output ? row_.data() : nullptr);
  return static_cast<std::int64_t>(statement_->getAffectedRecords(st));
}

// Every row is decoded as soon as it is fetched, because the next fetchNext overwrites row_; the
// loop ends on any result but RESULT_OK, while errors raise through the status wrapper.
std::vector<std::vector<Value>> Statement::Fetch(const std::vector<TFDConnection::Param>& params) {
  ThrowStatusWrapper* st = c_.st();
  Input in = Bind(params);
  fb::Ref<IResultSet> cursor(statement_->openCursor(st, c_.transaction.get(), in.metadata.get(),
                                                    in.buffer.empty() ? nullptr : in.buffer.data(),
                                                    output_.get(), 0));
  std::vector<std::vector<Value>> rows;
  while (cursor->fetchNext(st, row_.data()) == IStatus::RESULT_OK) {
    std::vector<Value>& row = rows.emplace_back();
    row.reserve(columns_.size());
    for (const Column& column : columns_) row.push_back(Decode(column, row_.data()));
  }
  cursor.Finish([&](IResultSet* r) { r->close(st); });
  return rows;
}

Value Statement::Decode(const Column& column, const unsigned char* message) {
  if (Load<ISC_SHORT>(message + column.null_offset) != 0) return std::monostate{};
  const unsigned char* p = message + column.offset;
  const auto text = [&](std::string_view bytes) -> Value {
    if (column.charset == kOctets) return std::string(bytes);
    return c_.codec->ToUtf8(bytes);
  };
  switch (column.type) {
    case SQL_TEXT: {
      std::string_view bytes(reinterpret_cast<const char*>(p), column.length);
      // Fixed-length text comes padded with blanks.
      if (column.charset != kOctets) bytes = bytes.substr(0, bytes.find_last_not_of(' ') + 1);
      return text(bytes);
    }
    case SQL_VARYING:
      return text({reinterpret_cast<const char*>(p + sizeof(ISC_USHORT)), Load<ISC_USHORT>(p)});
    case SQL_SHORT:
      // Exact numbers keep their scale, e.g. NUMERIC 12.34 arrives as 1234 with scale -2.
      return Scaled{Load<ISC_SHORT>(p), column.scale};
    case SQL_LONG:
      return Scaled{Load<ISC_LONG>(p), column.scale};
    case SQL_INT64:
      return Scaled{Load<ISC_INT64>(p), column.scale};
    case SQL_FLOAT:
      return static_cast<double>(Load<float>(p));
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
      return Load<double>(p);
    case SQL_BOOLEAN:
      return *p != 0;
    case SQL_TYPE_DATE:
      return DecodeDate(Load<ISC_DATE>(p));
    case SQL_TYPE_TIME:
      return DecodeTime(Load<ISC_TIME>(p));
    case SQL_TIMESTAMP: {
      const auto ts = Load<ISC_TIMESTAMP>(p);
      return Stamp{DecodeDate(ts.timestamp_date), DecodeTime(ts.timestamp_time)};
    }
    case SQL_BLOB: {
      // Text blobs go through the column's character set; other sub-types stay raw bytes.
      const bool is_text = column.sub_type == isc_blob_text;
      const std::string bytes = ReadBlob(Load<ISC_QUAD>(p));
      return is_text ? text(bytes) : Value(bytes);
    }
    case SQL_NULL:
      return std::monostate{};
    default:
      throw EFDException("Column " + column.name + " has a type that cannot be read (" +
                             std::to_string(column.type) + ")",
                         0);
  }
}

// Reads the whole blob in the current transaction; the id is copied because openBlob takes a
// non-const pointer.
std::string Statement::ReadBlob(const ISC_QUAD& id) {
  ThrowStatusWrapper* st = c_.st();
  ISC_QUAD blob_id = id;
  fb::Ref<IBlob> blob(c_.attachment->openBlob(st, c_.transaction.get(), &blob_id, 0, nullptr));
  std::string data;
  char buffer[16384];
  for (;;) {
    unsigned length = 0;
    const int r = blob->getSegment(st, sizeof buffer, buffer, &length);
    // RESULT_SEGMENT means a segment longer than the buffer was returned in part, so the loop goes
    // on for the rest; any other result, including the end of data, stops it.
    if (r != IStatus::RESULT_OK && r != IStatus::RESULT_SEGMENT) break;
    data.append(buffer, length);
  }
  blob.Finish([&](IBlob* b) { b->close(st); });
  return data;
}

}  // namespace data
