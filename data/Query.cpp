// TFDQuery and TField: a query holds its connection from Open until its text is replaced.
#include <charconv>
#include <cstdlib>

#include "data/Internal.h"
#include "rtl/Settings.h"
#include "rtl/SysUtils.h"

namespace data {

// A query's state: the hold with the fetched rows, one TField per result column and the index of
// the current row.
struct QueryImpl {
  Hold hold;
  std::vector<TField> fields;
  std::size_t current = 0;

  // Null for a row past the end, so every row of an empty or closed result reads as missing.
  const Value* At(std::size_t row, std::size_t index) const {
    return row < hold.rows.size() ? &hold.rows[row][index] : nullptr;
  }
  // Compares upper-cased names, so "id" finds a column "ID"; the first of duplicate names wins,
  // and -1 means none.
  std::ptrdiff_t Find(std::string_view name) const {
    const std::string wanted = rtl::UpperCase(name);
    for (std::size_t i = 0; i < hold.names.size(); ++i)
      if (rtl::UpperCase(hold.names[i]) == wanted) return static_cast<std::ptrdiff_t>(i);
    return -1;
  }
};

namespace {

std::tm MakeTm(const Date& d, const Time& t) {
  std::tm tm{};
  tm.tm_year = d.year - 1900;
  tm.tm_mon = d.month - 1;
  tm.tm_mday = d.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  timegm(&tm);  // fills the week day and the year day
  return tm;
}

constexpr Time kMidnight{0, 0, 0};
constexpr Date kNoDate{1899, 12, 30};  // unused by the time format, valid for std::tm

// Places the decimal point by hand from the integer and its power of ten: 1234 with scale -2 gives
// 12.34, and 7 with scale 2 gives 700.
std::string ScaledText(const Scaled& v) {
  // Negating after the unsigned cast gives the magnitude even for the smallest int64, whose signed
  // negation would overflow.
  std::string digits = std::to_string(v.value < 0 ? -static_cast<unsigned long long>(v.value)
                                                  : static_cast<unsigned long long>(v.value));
  if (v.scale > 0) {
    digits.append(v.scale, '0');
  } else if (v.scale < 0) {
    const std::size_t places = -v.scale;
    // Pads so that at least one digit comes before the point: -5 with scale -3 becomes 0005, then
    // 0.005, and is returned as -0.005.
    if (digits.size() <= places) digits.insert(0, places - digits.size() + 1, '0');
    digits.insert(digits.size() - places, ".");
  }
  return v.value < 0 ? "-" + digits : digits;
}

// The text of a fetched value as grids and AsString show it; NULL gives the empty text.
std::string Text(const Value& value) {
  struct {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(const Scaled& v) const { return ScaledText(v); }
    // std::to_chars without a format writes the shortest text that reads back as the same double,
    // e.g. 0.1.
    std::string operator()(double v) const {
      char buffer[32];
      return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
    }
    std::string operator()(bool v) const { return v ? "True" : "False"; }
    std::string operator()(const std::string& v) const { return v; }
    std::string operator()(const Date& v) const {
      return rtl::FormatDateTime("DD.MM.YYYY", MakeTm(v, kMidnight));
    }
    std::string operator()(const Time& v) const {
      return rtl::FormatDateTime("HH:NN:SS", MakeTm(kNoDate, v));
    }
    std::string operator()(const Stamp& v) const {
      return rtl::FormatDateTime("DD.MM.YYYY HH:NN:SS", MakeTm(v.date, v.time));
    }
  } visitor;
  return std::visit(visitor, value);
}

// A statement's text is stored as one text or as a list of lines.
std::string ReadStatementText(const rtl::PropertyValue& value) {
  if (value.is_string()) return value.get<std::string>();
  if (!value.is_array()) rtl::Expected("a text or a list of lines", value);
  std::string text;
  for (const std::string& line : rtl::ReadStrings(value)) {
    // Lines are joined with a newline between them and none at the end; an empty list gives the
    // empty text.
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

}  // namespace

const std::string& TField::FieldName() const {
  return query_->hold.names[index_];
}

bool TField::IsNull() const {
  const Value* v = query_->At(query_->current, index_);
  return !v || std::holds_alternative<std::monostate>(*v);
}

std::string TField::AsString() const {
  const Value* v = query_->At(query_->current, index_);
  return v ? Text(*v) : std::string();
}

// DATE values come out at midnight; NULL, no row and any other type raise with code 0.
std::tm TField::AsDateTime() const {
  const Value* v = query_->At(query_->current, index_);
  if (v) {
    if (const auto* d = std::get_if<Date>(v)) return MakeTm(*d, kMidnight);
    if (const auto* s = std::get_if<Stamp>(v)) return MakeTm(s->date, s->time);
  }
  throw EFDException("Field " + FieldName() + " has no date value", 0);
}

TFDQuery::TFDQuery(rtl::TComponent* owner)
    : TDataSet(owner), impl_(std::make_unique<QueryImpl>()) {}

// Destructors are noexcept by default, so an exception leaving ReleaseHold would end the program.
TFDQuery::~TFDQuery() {
  try {
    ReleaseHold();
  } catch (const rtl::Exception&) {
    // The connection closed anyway.
  }
}

const std::string& TFDQuery::SQL() const {
  return sql_;
}

// Closing first drops the old result's fields; the old Params belong to the old markers, and
// letting go of the hold allows an idle connection to close.
void TFDQuery::SetSQL(std::string text) {
  Close();
  sql_ = std::move(text);
  Params.clear();
  ReleaseHold();
}

TFDConnection& TFDQuery::RequireConnection() const {
  if (!Connection) throw EFDException(Name() + ": no connection is set", 0);
  return *Connection;
}

void TFDQuery::ReleaseHold() {
  Hold& hold = impl_->hold;
  if (hold.connection) hold.connection->Release(hold);
}

// Changing Params of an open query has no effect until Close and Open, because an active result
// returns at once.
void TFDQuery::Open() {
  Hold& hold = impl_->hold;
  if (hold.active) return;
  TFDConnection& c = RequireConnection();
  // A query pointed at another connection lets go of the old one first, so that connection's list
  // stops counting this hold.
  if (hold.connection != &c) ReleaseHold();
  c.Fetch(hold, sql_, Params);
  // Fields are rebuilt from the new column names, one per column, each pointing at this query's
  // state.
  impl_->fields.clear();
  for (std::size_t i = 0; i < hold.names.size(); ++i)
    impl_->fields.push_back(TField(impl_.get(), i));
  impl_->current = 0;
}

void TFDQuery::Close() {
  impl_->hold.Close();
  impl_->fields.clear();
  impl_->current = 0;
}

bool TFDQuery::IsEmpty() const {
  return impl_->hold.rows.empty();
}

void TFDQuery::First() {
  impl_->current = 0;
}

void TFDQuery::Next() {
  if (impl_->current < impl_->hold.rows.size()) ++impl_->current;
}

bool TFDQuery::Eof() const {
  return impl_->current >= impl_->hold.rows.size();
}

TField& TFDQuery::FieldByName(std::string_view name) {
  const std::ptrdiff_t i = impl_->Find(name);
  if (i < 0) throw EFDException(Name() + ": Field '" + std::string(name) + "' not found", 0);
  return impl_->fields[i];
}

bool TFDQuery::Active() const {
  return impl_->hold.active;
}

std::vector<std::string> TFDQuery::FieldNames() const {
  return impl_->hold.names;
}

std::size_t TFDQuery::RecordCount() const {
  return impl_->hold.rows.size();
}

std::uint64_t TFDQuery::Version() const {
  return impl_->hold.version;
}

// Reads any row by index without moving the current row; an unknown field or a row past the end
// gives the empty text.
std::string TFDQuery::DisplayText(std::size_t row, std::string_view field) const {
  const std::ptrdiff_t i = impl_->Find(field);
  const Value* v = i < 0 ? nullptr : impl_->At(row, i);
  return v ? Text(*v) : std::string();
}

// "SQL" goes through SetSQL, so text from a layout also closes the query, clears Params and
// releases the hold.
bool TFDQuery::SetProperty(std::string_view name, const rtl::PropertyValue& value) {
  const auto apply = [&] {
    return rtl::ReadNamed(
        name, value,
        {{"Connection",
          [this](const rtl::PropertyValue& connection) {
            Connection = rtl::ReadComponent<TFDConnection>(*this, connection, "TFDConnection");
          }},
         {"SQL", [this](const rtl::PropertyValue& text) { SetSQL(ReadStatementText(text)); }}});
  };
  return rtl::Setting(*this, name, apply) || TDataSet::SetProperty(name, value);
}

}  // namespace data
