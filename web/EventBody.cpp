/*
 * Reads an event request's JSON object with a small Reader that walks the text by one index, most
 * of its methods skipping blanks first. ParseEventBody needs the members sid, comp and event as
 * strings and seq as an integer from 1 up; any other member is checked for form only by SkipValue.
 * A later member of the same name replaces an earlier one. Any malformed part, a missing member,
 * or text after the closing brace gives std::nullopt.
 */
#include "web/EventBody.h"

#include <limits>
#include <vector>

#include "rtl/SysUtils.h"

namespace web {

namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  bool AtEnd() {
    Blanks();
    return i_ == s_.size();
  }

  bool Take(char c) {
    Blanks();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }

  bool Peek(char c) {
    Blanks();
    return i_ < s_.size() && s_[i_] == c;
  }

  bool PeekNumber() {
    Blanks();
    return i_ < s_.size() && (s_[i_] == '-' || Digit(s_[i_]));
  }

  // A string, decoded into `out` when given.
  bool String(std::string* out) {
    // Raw control bytes fail the string. Escapes are decoded by Escape, and bytes from 0x80 up
    // must form a well-formed UTF-8 sequence, which is copied unchanged. A missing closing quote
    // ends the loop and fails.
    if (!Take('"')) return false;
    if (out) out->clear();
    while (i_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (!Escape(out)) return false;
      } else if (c < 0x80) {
        if (out) out->push_back(static_cast<char>(c));
        ++i_;
      } else {
        const std::size_t length = rtl::Utf8SequenceLength(s_, i_);
        if (length == 0) return false;
        if (out) out->append(s_.substr(i_, length));
        i_ += length;
      }
    }
    return false;
  }

  // A number; `integer` is set when it has no fraction and no exponent and its value fits 1 to
  // 2^63-1 (stored in `value`).
  bool Number(bool& integer, std::int64_t& value) {
    Blanks();
    const std::size_t start = i_;
    const bool negative = i_ < s_.size() && s_[i_] == '-';
    if (negative) ++i_;
    if (i_ >= s_.size() || !Digit(s_[i_])) return false;
    // A leading zero stands alone: in "012" the number ends after the 0, and the digits left over
    // make the caller's next Take fail.
    if (s_[i_] == '0') {
      ++i_;
    } else {
      while (i_ < s_.size() && Digit(s_[i_])) ++i_;
    }
    const std::size_t int_end = i_;
    bool plain = true;
    if (i_ < s_.size() && s_[i_] == '.') {
      plain = false;
      ++i_;
      // "1." fails, because a fraction needs at least one digit.
      if (i_ >= s_.size() || !Digit(s_[i_])) return false;
      while (i_ < s_.size() && Digit(s_[i_])) ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      plain = false;
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (i_ >= s_.size() || !Digit(s_[i_])) return false;
      while (i_ < s_.size() && Digit(s_[i_])) ++i_;
    }
    integer = false;
    // Negatives, fractions and exponents are valid numbers but never integers: "-5", "1.0" and
    // "1e3" all leave integer false.
    if (!plain || negative) return true;
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t v = 0;
    for (std::size_t k = start; k < int_end; ++k) {
      const int d = s_[k] - '0';
      // This tests overflow before multiplying: v*10+d fits only while v <= (kMax-d)/10. For
      // 9223372036854775808 the last digit meets v=922337203685477580 > 922337203685477579, so the
      // number is valid but not an integer.
      if (v > (kMax - d) / 10) return true;  // too big for an integer seq
      v = v * 10 + d;
    }
    // "0" reads as a number but not as an integer, so a seq of 0 is refused.
    integer = v >= 1;
    value = v;
    return true;
  }

  // Any value, looked at only for its form; nesting is followed without recursion.
  bool SkipValue() {
    // A stack of open brackets replaces recursion, so deeply nested input cannot exhaust the call
    // stack.
    std::vector<char> open;  // '[' or '{' of the containers being read
    for (;;) {
      // A value.
      if (Take('[')) {
        // An empty container counts as a complete value and goes straight to the loop below.
        if (!Take(']')) {
          open.push_back('[');
          continue;
        }
      } else if (Take('{')) {
        if (!Take('}')) {
          open.push_back('{');
          // After an opening brace, the first key and colon are read here, so the next pass reads
          // that member's value.
          if (!String(nullptr) || !Take(':')) return false;
          continue;
        }
      } else if (Peek('"')) {
        if (!String(nullptr)) return false;
      } else if (Word("true") || Word("false") || Word("null")) {
      } else {
        bool integer;
        std::int64_t value;
        if (!Number(integer, value)) return false;
      }
      // What follows it: the next member or element, or the end of containers.
      for (;;) {
        if (open.empty()) return true;
        if (Take(',')) {
          // In an object, each comma must be followed by a key and a colon. A trailing comma, as
          // in "[1,]", fails at the next value.
          if (open.back() == '{' && (!String(nullptr) || !Take(':'))) return false;
          break;
        }
        // Only the bracket that matches the innermost open one closes it: "[1}" fails.
        if (!Take(open.back() == '[' ? ']' : '}')) return false;
        open.pop_back();
      }
    }
  }

 private:
  static bool Digit(char c) { return c >= '0' && c <= '9'; }

  void Blanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
      ++i_;
  }

  bool Word(std::string_view word) {
    Blanks();
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  int Hex4() {
    // Gives -1 when fewer than four characters remain or one is not a hex digit; the index moves
    // only on success.
    if (s_.size() - i_ < 4) return -1;
    int v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_ + k];
      const int d = Digit(c)               ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    i_ += 4;
    return v;
  }

  // At a backslash.
  bool Escape(std::string* out) {
    if (++i_ >= s_.size()) return false;
    const char c = s_[i_++];
    char plain = 0;
    switch (c) {
      case '"':
      case '\\':
      case '/':
        plain = c;
        break;
      case 'b':
        plain = '\b';
        break;
      case 'f':
        plain = '\f';
        break;
      case 'n':
        plain = '\n';
        break;
      case 'r':
        plain = '\r';
        break;
      case 't':
        plain = '\t';
        break;
      case 'u':
        break;
      default:
        return false;
    }
    if (plain) {
      if (out) out->push_back(plain);
      return true;
    }
    long code = Hex4();
    if (code < 0 || (code >= 0xDC00 && code <= 0xDFFF)) return false;
    if (code >= 0xD800 && code <= 0xDBFF) {
      // Only as the first half of a pair.
      if (s_.substr(i_, 2) != "\\u") return false;
      i_ += 2;
      const int low = Hex4();
      if (low < 0xDC00 || low > 0xDFFF) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    if (out) rtl::AppendUtf8(*out, static_cast<char32_t>(code));
    return true;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

std::optional<EventBody> ParseEventBody(std::string_view text) {
  Reader in(text);
  EventBody body;
  bool has_sid = false, has_seq = false, has_comp = false, has_event = false;
  if (!in.Take('{')) return std::nullopt;
  // "{}" skips the member loop and then fails the presence checks below.
  if (!in.Take('}')) {
    std::string name;
    do {
      if (!in.String(&name) || !in.Take(':')) return std::nullopt;
      // A member of the wrong type is still read through, as a later one may replace it.
      const auto text_member = [&](std::string& into, bool& has) {
        // Presence follows the latest value: a non-string value is still read through but clears
        // the flag, so {"sid":"a","sid":1} has no sid.
        has = in.Peek('"');
        return has ? in.String(&into) : in.SkipValue();
      };
      bool ok;
      if (name == "sid") {
        ok = text_member(body.sid, has_sid);
      } else if (name == "comp") {
        ok = text_member(body.comp, has_comp);
      } else if (name == "event") {
        ok = text_member(body.event, has_event);
      } else if (name == "seq" && in.PeekNumber()) {
        bool integer = false;
        ok = in.Number(integer, body.seq);
        // 0, negatives, fractions and values past 2^63-1 leave seq missing.
        has_seq = integer;
      } else {
        if (name == "seq") has_seq = false;
        ok = in.SkipValue();
      }
      if (!ok) return std::nullopt;
    } while (in.Take(','));
    if (!in.Take('}')) return std::nullopt;
  }
  // Only blanks may follow the closing brace: "{...} x" fails.
  if (!in.AtEnd() || !has_sid || !has_seq || !has_comp || !has_event) return std::nullopt;
  return body;
}

}  // namespace web
