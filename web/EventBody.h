#pragma once
// The body of an event request, {"sid","seq","comp","event"}, read straight from its text: it comes
// several times a second from every display, and a general JSON tree costs more than the rest of
// the request's own work.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace web {

struct EventBody {
  std::string sid;
  std::int64_t seq = 0;  // a JSON integer from 1 up
  std::string comp;
  std::string event;
};

// Nothing unless `text` is one well-formed JSON object (UTF-8, RFC 8259) whose "sid", "comp" and
// "event" are strings and whose "seq" is an integer of at least 1; other members may hold any
// value, and a repeated name counts with its last value.
std::optional<EventBody> ParseEventBody(std::string_view text);

}  // namespace web
