/*
 * Writes the JSON texts the browser reads. An Ops list grows by one object per call: Next opens
 * it, the writer adds members and the closing brace, and every string goes through
 * AppendJSONString. Items stays a comma-joined list without brackets, so lists can be joined with
 * Append and wrapped by OpsAnswer. Terminate and error answers are objects with a single member.
 */
#include "web/Answer.h"

#include "web/Escape.h"

namespace web {

std::string& Ops::Next() {
  // Opens a new object, with a leading comma unless it is the first; the caller must write the
  // members and the closing brace.
  items_ += items_.empty() ? "{" : ",{";
  return items_;
}

// Member names stand in alphabetical order, as answers have always been written.

void Ops::Caption(std::string_view id, std::string_view text) {
  std::string& out = Next();
  out += "\"id\":";
  AppendJSONString(out, id);
  out += ",\"op\":\"caption\",\"text\":";
  AppendJSONString(out, text);
  out += '}';
}

void Ops::Grid(std::string_view id, const std::vector<std::vector<std::string>>& rows) {
  std::string& out = Next();
  out += "\"id\":";
  AppendJSONString(out, id);
  out += ",\"op\":\"grid\",\"rows\":[";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) out += ',';
    out += '[';
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      if (c > 0) out += ',';
      AppendJSONString(out, rows[r][c]);
    }
    out += ']';
  }
  out += "]}";
}

void Ops::TimerStart(std::string_view id, std::int64_t interval, bool once,
                     std::string_view client) {
  std::string& out = Next();
  out += "\"action\":\"start\",\"client\":";
  AppendJSONString(out, client);
  out += ",\"id\":";
  AppendJSONString(out, id);
  out += ",\"interval\":";
  // Written as a decimal integer, so an interval of 5000 gives "interval":5000.
  out += std::to_string(interval);
  out += once ? ",\"once\":true" : ",\"once\":false";
  out += ",\"op\":\"timer\"}";
}

void Ops::TimerStop(std::string_view id) {
  std::string& out = Next();
  out += "\"action\":\"stop\",\"id\":";
  AppendJSONString(out, id);
  out += ",\"op\":\"timer\"}";
}

void Ops::Js(std::string_view code) {
  std::string& out = Next();
  out += "\"code\":";
  AppendJSONString(out, code);
  out += ",\"op\":\"js\"}";
}

void Ops::Alert(std::string_view text) {
  std::string& out = Next();
  out += "\"op\":\"alert\",\"text\":";
  AppendJSONString(out, text);
  out += '}';
}

void Ops::Append(const Ops& more) {
  // An empty list adds nothing, and a comma goes only between two non-empty lists, so joining
  // never leaves a stray comma.
  if (more.empty()) return;
  if (!items_.empty()) items_ += ',';
  items_ += more.items_;
}

std::string OpsAnswer(const Ops& ops) {
  std::string answer;
  // The extra 10 covers the wrapper: {"ops":[ is 8 characters and ]} is 2.
  answer.reserve(ops.Items().size() + 10);
  answer += "{\"ops\":[";
  answer += ops.Items();
  answer += "]}";
  return answer;
}

std::string TerminateAnswer(std::string_view page) {
  std::string answer = "{\"terminate\":";
  // The page text is escaped as one JSON string, so any markup in it reaches the browser unchanged
  // once parsed.
  AppendJSONString(answer, page);
  answer += '}';
  return answer;
}

std::string ErrorAnswer(std::string_view message) {
  std::string answer = "{\"error\":";
  AppendJSONString(answer, message);
  answer += '}';
  return answer;
}

}  // namespace web
