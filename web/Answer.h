#pragma once
// The answers of event requests as the browser runtime reads them (web/client/runtime.js): a list
// of operations, the terminate page, or an error. Written straight as text: an answer goes out
// with every event of every display.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace web {

// Operations for the browser, in the order they are added.
class Ops {
 public:
  void Caption(std::string_view id, std::string_view text);
  void Grid(std::string_view id, const std::vector<std::vector<std::string>>& rows);
  void TimerStart(std::string_view id, std::int64_t interval, bool once, std::string_view client);
  void TimerStop(std::string_view id);
  void Js(std::string_view code);
  void Alert(std::string_view text);
  void Append(const Ops& more);

  bool empty() const { return items_.empty(); }
  // The operations as JSON objects separated by commas: the inside of an array.
  const std::string& Items() const { return items_; }

 private:
  // Begins the next object: `{` after a comma when others stand before it.
  std::string& Next();
  std::string items_;
};

// {"ops":[...]}
std::string OpsAnswer(const Ops& ops);
inline const std::string kNoOps = R"({"ops":[]})";
// {"terminate":"<page>"}: the page replaces the form.
std::string TerminateAnswer(std::string_view page);
// {"error":"..."} of a request the framework refused.
std::string ErrorAnswer(std::string_view message);

}  // namespace web
