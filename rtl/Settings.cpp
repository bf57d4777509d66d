/*
 * Implements the checked readers. Each one tests the JSON type, and for integers the range, before
 * converting. When a test fails it calls Expected, which throws ELayoutError with the value's
 * dump. ReadNamed and ReadEntries pass a value to the reader registered for its name. InvalidValue
 * builds the prefixed error that Setting throws.
 */
#include "rtl/Settings.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace rtl {

void Expected(std::string_view what, const PropertyValue& value) {
  // dump() renders the value as JSON, so a text appears with its quotes, as in got "yes".
  throw ELayoutError("expected " + std::string(what) + ", got " + value.dump());
}

void UnknownEntry(std::string_view key) {
  throw ELayoutError("unknown entry " + std::string(key));
}

// Returns rather than throws, so that Setting can throw it from each catch clause.
ELayoutError InvalidValue(const TComponent& c, std::string_view name, const std::exception& error) {
  return ELayoutError("Invalid value for " + c.Name() + "." + std::string(name) + ": " +
                      error.what());
}

int ReadInt(const PropertyValue& value) {
  if (!value.is_number_integer()) Expected("an integer", value);
  // The bounds are widened to 64 bits so that both the unsigned and the signed comparisons are
  // exact.
  constexpr std::int64_t kLeast = std::numeric_limits<int>::min();
  constexpr std::int64_t kMost = std::numeric_limits<int>::max();
  // The parser keeps a number without a minus sign as unsigned, a negative one as signed.
  const bool fits = value.is_number_unsigned()
                        ? value.get<std::uint64_t>() <= static_cast<std::uint64_t>(kMost)
                        : value.get<std::int64_t>() >= kLeast && value.get<std::int64_t>() <= kMost;
  // 4294967296 is unsigned and above kMost, so it fails; -1 is signed and within range. Only after
  // this check does get<int> keep the value whole.
  if (!fits)
    Expected("an integer from " + std::to_string(kLeast) + " to " + std::to_string(kMost), value);
  return value.get<int>();
}

int ReadSize(const PropertyValue& value) {
  const int n = ReadInt(value);
  // Zero is accepted.
  if (n < 0) Expected("a size of 0 or more", value);
  return n;
}

bool ReadBool(const PropertyValue& value) {
  if (!value.is_boolean()) Expected("true or false", value);
  return value.get<bool>();
}

std::string ReadString(const PropertyValue& value) {
  if (!value.is_string()) Expected("a text", value);
  return value.get<std::string>();
}

std::vector<std::string> ReadStrings(const PropertyValue& value) {
  // An empty array passes, since all_of holds for no items.
  if (!value.is_array() ||
      !std::all_of(value.begin(), value.end(), [](const auto& item) { return item.is_string(); }))
    Expected("a list of texts", value);
  return value.get<std::vector<std::string>>();
}

const PropertyValue::object_t& ReadObject(const PropertyValue& value) {
  if (!value.is_object()) Expected("an object", value);
  return value.get_ref<const PropertyValue::object_t&>();
}

bool ReadNamed(std::string_view name, const PropertyValue& value, SettingReaders readers) {
  for (const auto& [known, read] : readers) {
    // The first reader with a matching name wins; a later one with the same name is never reached.
    if (known != name) continue;
    read(value);
    return true;
  }
  return false;
}

void ReadEntries(const PropertyValue& value, SettingReaders readers) {
  // A reader that throws ends the loop, so the entries before it are already applied and those
  // after it are not read.
  for (const auto& [key, entry] : ReadObject(value))
    if (!ReadNamed(key, entry, readers)) UnknownEntry(key);
}

}  // namespace rtl
