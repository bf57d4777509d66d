/*
 * Holds text and system helpers. UTF-8 decoding underlies case mapping, validation and UTF-16
 * conversion, which all walk the string one decoded sequence at a time and treat a malformed byte
 * as a one-byte unit. Case mapping uses a character-type locale read from the environment once, as
 * the library loads, and kept for the process. The rest formats dates by a pattern, reads the
 * command line and the host name, and opens a URL in a detached xdg-open process.
 */
#include "rtl/SysUtils.h"

#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wctype.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

// Passed to execve, so the launched program gets this process's environment.
extern char** environ;

namespace rtl {
namespace {

// U+FFFD, which replaces each malformed byte in the conversion to UTF-16.
constexpr char32_t kReplacement = 0xFFFD;

// One decoded UTF-8 sequence: its code point, or `valid` false for a byte that starts no
// well-formed sequence (then `length` is 1).
struct Decoded {
  char32_t code;
  std::size_t length;
  bool valid;
};

// Reads the sequence at s[i], and i must be below s.size(). For example, E2 82 AC gives len 3 and
// code 0x2, then 0x82, then 0x20AC.
Decoded DecodeUtf8(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t len;
  char32_t code, min;
  // The lead byte's high bits give the length. Its low bits start the code point, and min is the
  // least value that needs that length.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, code = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, code = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, code = b0 & 0x07, min = 0x10000;
  } else {
    // A continuation byte (10xxxxxx), or 0xF8 and above, cannot start a sequence.
    return {b0, 1, false};
  }
  // A sequence cut off by the end of the string is invalid and is never read past.
  if (i + len > s.size()) return {b0, 1, false};
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {b0, 1, false};
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not well-formed.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {b0, 1, false};
  return {code, len, true};
}

// The character-type locale the environment names, by the usual precedence: the first of
// LC_ALL, LC_CTYPE and LANG that is set and not empty decides.
locale_t LoadCaseLocale() {
  // The first variable that is set and not empty decides even when newlocale rejects it. The loop
  // then breaks to the C.UTF-8 fallback rather than trying the next variable.
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* name = std::getenv(var);
    if (name == nullptr || *name == '\0') continue;
    if (locale_t loc = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0))) return loc;
    break;
  }
  // May itself be null; the case mappers then leave characters unchanged.
  return newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
}

// Kept for the life of the process; a thread's setlocale never changes it.
locale_t CaseLocale() {
  // A function-local static is initialized once and thread-safely, so every thread shares one
  // locale_t.
  static const locale_t loc = LoadCaseLocale();
  return loc;
}

// Record the locale while the library loads, before any handler can change the environment.
[[maybe_unused]] const locale_t kLocaleAtLoad = CaseLocale();

// Re-encodes each mapped code point, so the result may differ in length from s when a character
// maps to one of another byte length.
template <typename Map>
std::string MapCodePoints(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = DecodeUtf8(s, i);
    if (d.valid)
      AppendUtf8(out, map(d.code));
    else
      out += s[i];  // a stray byte is kept as it is
    i += d.length;
  }
  return out;
}

// Only the 26 letters from `from` to `from`+25 change. Bytes above 0x7F are untouched, so UTF-8
// passes through as it is.
std::string MapAscii(std::string_view s, char from, char to) {
  std::string out(s);
  for (char& c : out)
    if (c >= from && c <= static_cast<char>(from + 25)) c = static_cast<char>(c - from + to);
  return out;
}

// Pads with zeros after the sign: -5 with width 2 gives -05.
void AppendDigits(std::string& out, int value, int width) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  if (value < 0) out += '-';
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
  out += digits;
}

// `token` must be upper case. substr stops at the end of s, so a short tail simply fails to match.
bool StartsWithNoCase(std::string_view s, std::size_t i, std::string_view token) {
  return UpperCase(s.substr(i, token.size())) == token;
}

}  // namespace

std::string UpperCase(std::string_view s) {
  return MapAscii(s, 'a', 'A');
}
std::string LowerCase(std::string_view s) {
  return MapAscii(s, 'A', 'a');
}

std::string AnsiUpperCase(std::string_view s) {
  const locale_t loc = CaseLocale();
  // Maps one code point to one, so a character whose upper case is several characters stays as it
  // is.
  return MapCodePoints(s, [loc](char32_t c) {
    return loc ? static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), loc)) : c;
  });
}

std::string AnsiLowerCase(std::string_view s) {
  const locale_t loc = CaseLocale();
  return MapCodePoints(s, [loc](char32_t c) {
    return loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc)) : c;
  });
}

std::string Trim(std::string_view s) {
  // Every byte of a multi-byte UTF-8 sequence is above 0x7F, so a byte-wise test is exact.
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  // Bytes 0x00 to 0x20 count as blank, so tabs, the CR of CRLF lines and NUL are trimmed too.
  std::size_t begin = 0, end = s.size();
  while (begin < end && blank(s[begin])) ++begin;
  while (end > begin && blank(s[end - 1])) --end;
  return std::string(s.substr(begin, end - begin));
}

// Tokens match without regard to case, and every other character is copied as it is.
std::string FormatDateTime(std::string_view pattern, const std::tm& t) {
  std::string out;
  bool after_hour = false;  // "mm" after an hour (literals between) means minutes
  for (std::size_t i = 0; i < pattern.size();) {
    int value = 0, width = 2;
    bool hour = false;
    // YYYY is tested first. A lone YY matches nothing, so its letters are copied as literals.
    if (StartsWithNoCase(pattern, i, "YYYY")) {
      value = t.tm_year + 1900, width = 4;
    } else if (StartsWithNoCase(pattern, i, "DD")) {
      value = t.tm_mday;
    } else if (StartsWithNoCase(pattern, i, "MM")) {
      // With 14:05, "HH:MM" gives 14:05, because the colon keeps after_hour set; in "DD.MM", MM
      // gives the month.
      value = after_hour ? t.tm_min : t.tm_mon + 1;
    } else if (StartsWithNoCase(pattern, i, "HH")) {
      value = t.tm_hour, hour = true;
    } else if (StartsWithNoCase(pattern, i, "NN")) {
      value = t.tm_min;
    } else if (StartsWithNoCase(pattern, i, "SS")) {
      value = t.tm_sec;
    } else {
      out += pattern[i++];
      continue;
    }
    AppendDigits(out, value, width);
    // The token's length equals its width: 4 for YYYY and 2 otherwise.
    i += width;
    // Only an hour token sets this; any other token clears it, while literals leave it as it is.
    after_hour = hour;
  }
  return out;
}

// Reads the kernel's NUL-separated argument list of this process. Index 0 is the program as
// started, and an index past the end gives an empty text.
std::string ParamStr(int index) {
  if (index < 0) return {};
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::size_t begin = 0;
  for (int k = 0; begin < all.size(); ++k) {
    std::size_t end = all.find('\0', begin);
    if (end == std::string::npos) end = all.size();
    if (k == index) return all.substr(begin, end - begin);
    begin = end + 1;
  }
  return {};
}

std::string GetComputerName() {
  // 257 bytes with 256 passed keep a final NUL even when a truncated name lacks one, so strnlen
  // finds the end.
  char name[257] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return std::string(name, strnlen(name, sizeof name));
}

// Returns without waiting for the browser, and silently when no xdg-open is found or fork fails.
void OpenURL(std::string_view url) {
  // Resolve the program before forking: after fork only async-signal-safe calls are allowed.
  std::string program;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  // Takes the first directory, in PATH order, that holds an executable xdg-open.
  while (program.empty() && !dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    std::string candidate(dirs.substr(0, colon));
    candidate += "/xdg-open";
    if (access(candidate.c_str(), X_OK) == 0) program = std::move(candidate);
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
  }
  if (program.empty()) return;
  std::string arg(url);
  // argv points into program and arg, which are still alive in both processes after fork.
  char* argv[] = {program.data(), arg.data(), nullptr};

  // Fork twice so that the browser's launcher belongs to init, never becomes our zombie and
  // never keeps this process waiting.
  const pid_t child = fork();
  if (child < 0) return;
  if (child == 0) {
    if (fork() == 0) {
      // The grandchild starts its own session and resets the signal mask and handlers, since
      // execve keeps the mask and ignored signals.
      setsid();
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
      // No listening socket or pipe of ours may outlive us in the browser.
      const int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
      }
      // Closes every descriptor from 3 up.
      close_range(3, ~0U, 0);
      // On success execve does not return; on failure the grandchild falls through to _exit.
      execve(argv[0], argv, environ);
    }
    // _exit skips the atexit handlers and stdio flushing, which belong to the parent's state.
    _exit(0);
  }
  int status;
  // Reaps only the intermediate child, which exits at once, and retries when a signal interrupts
  // the wait.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

// Encodes c in one to four bytes. For example, U+00E9 gives 0xC0|3 = C3, then 0x80|0x29 = A9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Zero marks a byte that starts no well-formed sequence.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
  const Decoded d = DecodeUtf8(s, i);
  return d.valid ? d.length : 0;
}

bool IsUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = DecodeUtf8(s, i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

// Each malformed byte becomes one U+FFFD. Code points above U+FFFF become surrogate pairs, so
// U+1F600 gives D83D DE00.
std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = DecodeUtf8(s, i);
    const char32_t c = d.valid ? d.code : kReplacement;
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += d.length;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // A high surrogate joins the low one after it: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
    // = U+1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;  // a lone surrogate
    }
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace rtl
