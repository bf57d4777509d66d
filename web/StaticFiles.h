#pragma once
// The files a browser fetches besides the page: those of the application folder (the folder of
// the library, below which nothing else is served), and those embedded in the library (the
// browser runtime, its theme, the favicon). A browser may keep every one of them (web/Caching.h).
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "web/Request.h"

namespace web {

class StaticFiles {
 public:
  StaticFiles() = default;
  // `start_path`: the library's folder, with a trailing '/'; `library_path`: the library, whose
  // time of building is that of what it embeds.
  StaticFiles(std::string start_path, const std::string& library_path);

  // The file of the application folder that `path` ("/sound/Ring06.wav") names, of a type that is
  // served; nullopt when there is none. A path that could lead elsewhere ("..", "\", NUL) is
  // answered 400.
  std::optional<Response> FromFolder(std::string_view path) const;
  // The file embedded in the library under `name`, of a type that is served; nullopt when none.
  std::optional<Response> Embedded(std::string_view name) const;

 private:
  std::string start_path_;
  std::string start_path_real_;  // resolved, for the check that a file lies below it
  std::time_t library_modified_ = 0;
};

}  // namespace web
