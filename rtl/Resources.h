#pragma once
// Files compiled into the program (layouts, pictures, the browser runtime).
#include <optional>
#include <string_view>

namespace rtl {

// Bytes of the embedded file `name`, or nothing when no such file was embedded.
std::optional<std::string_view> FindResource(std::string_view name);

// Made by the generated code of embed_resources(); not for hand use.
struct ResourceRegistration {
  ResourceRegistration(std::string_view name, std::string_view bytes);
};

}  // namespace rtl
