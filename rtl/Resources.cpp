#include "rtl/Resources.h"

#include <map>
#include <string>

namespace rtl {
namespace {
// Function-local so that registrations from other translation units may run in any order.
std::map<std::string, std::string_view, std::less<>>& Registry() {
  static std::map<std::string, std::string_view, std::less<>> registry;
  return registry;
}
}  // namespace

std::optional<std::string_view> FindResource(std::string_view name) {
  auto& registry = Registry();
  auto it = registry.find(name);
  if (it == registry.end()) return std::nullopt;
  return it->second;
}

ResourceRegistration::ResourceRegistration(std::string_view name, std::string_view bytes) {
  Registry().emplace(std::string(name), bytes);
}

}  // namespace rtl
