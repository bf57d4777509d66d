/*
 * Answers a browser's fetches of files outside the page, from two sources: the application folder
 * on disk and resources embedded in the library. Both check the name's extension against the
 * served types and answer a cacheable response, or nullopt when nothing fits, so the caller can
 * try elsewhere. Folder files are validated twice: first the raw path's segments, then the fully
 * resolved path must lie below the resolved folder. Embedded files take their tag from their
 * content and their date from the library's modification time, read once at construction.
 */
#include "web/StaticFiles.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <utility>

#include "rtl/Resources.h"
#include "rtl/SysUtils.h"
#include "web/Caching.h"

namespace web {

namespace {

// A larger folder file is answered nullopt, as if absent, never read into memory.
constexpr std::size_t kMaxStaticFile = 32 * 1024 * 1024;

// The type of a file served, by the extension of its name; nullptr for a type not served.
const char* ContentTypeOf(std::string_view name) {
  // Matched against the lowercased extension: "Ring06.WAV" gives "wav", so audio/wav.
  static const std::pair<std::string_view, const char*> kTypes[] = {
      {"wav", "audio/wav"},
      {"ico", "image/x-icon"},
      {"png", "image/png"},
      {"svg", "image/svg+xml"},
      {"css", "text/css; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"html", "text/html; charset=utf-8"},
  };
  const auto dot = name.rfind('.');
  // A dot before the last slash is no extension: "a.b/c" gives nullptr.
  if (dot == std::string_view::npos || name.find('/', dot) != std::string_view::npos)
    return nullptr;
  const std::string extension = rtl::LowerCase(name.substr(dot + 1));
  for (const auto& [ext, type] : kTypes)
    if (ext == extension) return type;
  return nullptr;
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  // Follows every link; an empty result (missing file, unresolvable path) fails the checks below.
  return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// A relative path that names no parent, no current folder, no backslash and no NUL.
bool IsPlainRelativePath(std::string_view relative) {
  if (relative.empty() || relative.front() == '/' || relative.find('\0') != std::string::npos ||
      relative.find('\\') != std::string::npos)
    return false;
  // Each segment is checked, so "sound/../x" and "./x" are refused while "a//b" passes here.
  while (!relative.empty()) {
    const auto slash = relative.find('/');
    const std::string_view segment = relative.substr(0, slash);
    if (segment == ".." || segment == ".") return false;
    relative = slash == std::string_view::npos ? std::string_view{} : relative.substr(slash + 1);
  }
  return true;
}

}  // namespace

StaticFiles::StaticFiles(std::string start_path, const std::string& library_path)
    : start_path_(std::move(start_path)), start_path_real_(RealPath(start_path_)) {
  struct stat library {};
  // When the stat fails, embedded files carry time 0.
  if (stat(library_path.c_str(), &library) == 0) library_modified_ = library.st_mtim.tv_sec;
}

// Nothing outside the folder, whatever the path or its links say.
std::optional<Response> StaticFiles::FromFolder(std::string_view path) const {
  const std::string_view relative = path.substr(1);
  if (!IsPlainRelativePath(relative)) return TextResponse(400, "Bad path");
  const char* type = ContentTypeOf(relative);
  if (!type || start_path_real_.empty()) return std::nullopt;

  const std::string real = RealPath(start_path_ + std::string(relative));
  struct stat st {};
  // The trailing '/' keeps a sibling such as "/app2" from passing as below "/app"; links leading
  // outside are refused here.
  if (real.empty() || !real.starts_with(start_path_real_ + "/") || stat(real.c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > kMaxStaticFile)
    return std::nullopt;
  std::ifstream in(real, std::ios::binary);
  if (!in) return std::nullopt;
  std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return CacheableResponse(type, std::move(body),
                           FileTag(static_cast<std::uint64_t>(st.st_size), st.st_mtim),
                           st.st_mtim.tv_sec);
}

// They change only with the library.
std::optional<Response> StaticFiles::Embedded(std::string_view name) const {
  const auto bytes = name.empty() ? std::nullopt : rtl::FindResource(name);
  const char* type = ContentTypeOf(name);
  if (!bytes || !type) return std::nullopt;
  return CacheableResponse(type, std::string(*bytes), "\"" + ContentVersion(*bytes) + "\"",
                           library_modified_);
}

}  // namespace web
