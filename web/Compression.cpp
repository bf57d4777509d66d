/*
 * Decides per request whether a text answer goes in gzip form, then deflates its body. ChooseGzip
 * comes first: for a compressible type it always adds Vary, and it retags the ETag through
 * TagGzipForm only when the body is long enough and the browser accepts gzip. Compress then runs
 * zlib in one pass. It adds Content-Encoding only when the gzip stream is smaller than the body.
 * Gzip returns an empty string on any zlib failure, and Compress reads that as "send plain".
 */
#include "web/Compression.h"

#include <zlib.h>

#include <cstdlib>
#include <string_view>

#include "rtl/SysUtils.h"
#include "web/Caching.h"

namespace web {

namespace {

// Below this a compressed body saves less than the header costs.
constexpr std::size_t kMinCompressed = 256;

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// "gzip" listed in Accept-Encoding with a non-zero quality.
bool AcceptsGzip(std::string_view header) {
  // Items are read one at a time up to each comma, and the first item naming gzip decides. So
  // "gzip;q=0, gzip" is refused. The rest of the header becomes empty once no comma is left, which
  // ends the loop.
  while (!header.empty()) {
    const auto comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view{} : header.substr(comma + 1);
    const auto semi = item.find(';');
    if (rtl::LowerCase(TrimBlanks(item.substr(0, semi))) != "gzip") continue;
    if (semi == std::string_view::npos) return true;
    std::string_view param = TrimBlanks(item.substr(semi + 1));
    // Only the first parameter is looked at, and one other than q accepts gzip. "gzip;q=0.5" gives
    // strtod 0.5 > 0, so it is accepted; "gzip;q=0" and an unreadable q (read as 0) are refused.
    if (!param.starts_with("q=") && !param.starts_with("Q=")) return true;
    return std::strtod(std::string(param.substr(2)).c_str(), nullptr) > 0;
  }
  return false;
}

bool Compressible(std::string_view content_type) {
  return content_type.starts_with("text/") || content_type.starts_with("application/json") ||
         content_type.starts_with("image/svg+xml");
}

std::string Gzip(std::string_view data) {
  z_stream zs{};
  // Window bits 15 + 16 make zlib write a gzip header and trailer instead of its own wrapper.
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return {};
  // deflateBound is the most that one Z_FINISH call can write, so a single deflate call suffices;
  // the buffer is then cut to total_out.
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return rc == Z_STREAM_END ? out : std::string{};
}

}  // namespace

bool ChooseGzip(const Request& request, Response& response) {
  if (!Compressible(response.content_type)) return false;
  // Vary is added before the size and Accept-Encoding checks, because a cache must know that this
  // type's answer differs by Accept-Encoding even when this request gets it plain.
  response.headers.emplace_back("Vary", "Accept-Encoding");
  if (response.body.size() < kMinCompressed || !AcceptsGzip(request.accept_encoding)) return false;
  TagGzipForm(response);
  return true;
}

void Compress(Response& response) {
  std::string packed = Gzip(response.body);
  // On failure, or when the result is no smaller, the body stays plain with no Content-Encoding
  // but keeps the gzip tag that ChooseGzip gave it.
  if (packed.empty() || packed.size() >= response.body.size()) return;
  response.body = std::move(packed);
  response.headers.emplace_back("Content-Encoding", "gzip");
}

}  // namespace web
