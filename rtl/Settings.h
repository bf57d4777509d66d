#pragma once
// Checked readers of stored settings. Each reader takes one value as the layout holds it and
// raises ELayoutError "expected <what>, got <value>" for a value of another type or range; Setting
// puts the component's and the setting's names in front, so that a wrong value in any layout reads
// as: Invalid value for Conexao.LoginPrompt: expected true or false, got "yes".
#include <array>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rtl/Classes.h"

namespace rtl {

[[noreturn]] void Expected(std::string_view what, const PropertyValue& value);
// An entry of an object setting that the component does not have.
[[noreturn]] void UnknownEntry(std::string_view key);

int ReadInt(const PropertyValue& value);
int ReadSize(const PropertyValue& value);  // an integer of 0 or more
bool ReadBool(const PropertyValue& value);
std::string ReadString(const PropertyValue& value);
std::vector<std::string> ReadStrings(const PropertyValue& value);  // a list of texts
const PropertyValue::object_t& ReadObject(const PropertyValue& value);

// One of `names`, by position.
template <class E, std::size_t N>
E ReadEnum(const PropertyValue& value, const std::array<std::pair<std::string_view, E>, N>& names) {
  if (value.is_string())
    for (const auto& [name, e] : names)
      if (value.get_ref<const std::string&>() == name) return e;
  std::string list;
  for (const auto& entry : names) list += (list.empty() ? "" : ", ") + std::string(entry.first);
  Expected("one of " + list, value);
}

// The component of class T that the value names among those of `c`'s owner. Settings are applied
// once every component of the layout exists, so it may come later in the layout. `class_name`
// names T in the error.
template <class T>
T* ReadComponent(const TComponent& c, const PropertyValue& value, std::string_view class_name) {
  const std::string name = ReadString(value);
  TComponent* found = c.Owner() ? c.Owner()->FindComponent(name) : nullptr;
  if (!found) throw ELayoutError("component " + name + " not found");
  T* component = dynamic_cast<T*>(found);
  if (!component) throw ELayoutError(name + " is not a " + std::string(class_name));
  return component;
}

// Reads one value into the place that a setting, or an entry of an object setting, fills.
using SettingReader = std::function<void(const PropertyValue&)>;
// The settings (or entries) that a component (or an object setting) knows, each with its reader.
using SettingReaders = std::initializer_list<std::pair<std::string_view, SettingReader>>;

// The reader that stores in `place` what `read` makes of the value.
template <class T, class Read>
SettingReader Into(T& place, Read read) {
  return [&place, read](const PropertyValue& value) { place = read(value); };
}

// Reads `value` with the reader of `name`; false when none of `readers` has that name.
bool ReadNamed(std::string_view name, const PropertyValue& value, SettingReaders readers);
// Reads the object setting `value` entry by entry; an entry without a reader is an error.
void ReadEntries(const PropertyValue& value, SettingReaders readers);

// "Invalid value for <component>.<setting>: <what the reader said>".
ELayoutError InvalidValue(const TComponent& c, std::string_view name, const std::exception& error);

// Runs `apply` (which returns false for a setting it does not know) and names the component and
// setting in any error it raises.
template <class F>
bool Setting(const TComponent& c, std::string_view name, F&& apply) {
  try {
    return apply();
  } catch (const ELayoutError& e) {
    throw InvalidValue(c, name, e);
  } catch (const nlohmann::json::exception& e) {
    throw InvalidValue(c, name, e);
  }
}

}  // namespace rtl
