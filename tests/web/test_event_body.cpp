// The event body reader against the general JSON parser it stands in for: the same bodies must be
// taken or refused, with the same values.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "web/EventBody.h"

namespace {

using nlohmann::json;

// What the general parser makes of a body, by the event's rules.
std::optional<web::EventBody> ByTree(const std::string& text) {
  // Parsing with exceptions turned off yields a discarded value on any syntax error, so every
  // refused text reaches the checks below instead of throwing out of the test.
  const json j = json::parse(text, nullptr, false);
  // The key is tested with contains before indexing, because indexing a const json with a missing
  // key is not allowed; a key holding any non-string value counts as absent.
  const auto is_text = [&](const char* key) { return j.contains(key) && j[key].is_string(); };
  // Integer checks by example: 1.5, 1e2 and 1.0 parse as floating numbers and fail; -0 is the
  // integer 0 and fails the lower bound; 9223372036854775808 is stored unsigned, so it passes the
  // integer check but converts to a negative int64 and fails; a value past the unsigned range
  // becomes floating and fails.
  if (j.is_discarded() || !j.is_object() || !is_text("sid") || !is_text("comp") ||
      !is_text("event") || !j.contains("seq") || !j["seq"].is_number_integer() ||
      j["seq"].get<std::int64_t>() < 1)
    return std::nullopt;
  // When a key repeats, only the value that remains after parsing is read, so {"seq":"1","seq":2}
  // passes while {"seq":2,"seq":"2"} does not.
  return web::EventBody{j["sid"].get<std::string>(), j["seq"].get<std::int64_t>(),
                        j["comp"].get<std::string>(), j["event"].get<std::string>()};
}

// Every refused text must fail both readers, and every taken text must pass both with equal
// fields.
TEST(EventBodyTest, ReadsWhatTheGeneralParserReads) {
  // The three text fields are shared, so each case varies only seq, key order or extra content.
  const std::string kFields = R"("sid":"ab","comp":"tTick","event":"timer")";
  // Accepted bodies cover the largest int64 seq, surrounding whitespace, every escape, surrogate
  // pairs, nested unrelated values, repeated keys and nesting 3000 levels deep.
  const std::string taken[] = {
      R"({"sid":"ab","seq":1,"comp":"tTick","event":"timer"})",
      " \t\r\n{ \"seq\" : 9223372036854775807 , " + kFields + " }\n",
      R"({"seq":3,"comp":"t\u0054ick","event":"timer","sid":"a\"b\\\/\b\f\n\r\t"})",
      R"({"seq":3,"comp":"\ud83d\ude00 ç","event":"timer","sid":"€"})",
      R"({"extra":[1,{"a":[[],{}],"b":null},true,false,-0.5e+3,"x"],"seq":2,)" + kFields + "}",
      R"({"seq":"1","seq":2,)" + kFields + "}",
      R"({"sid":5,"seq":2,"sid":"ab","comp":"c","event":"e"})",
      "{\"x\":" + std::string(3000, '[') + std::string(3000, ']') + ",\"seq\":1," + kFields + "}",
  };
  // Refused bodies cover non-objects, trailing text or commas, bad seq values, missing or
  // non-string fields, broken escapes and byte sequences, malformed unrelated values, single
  // quotes and unclosed nesting.
  const std::string refused[] = {
      "",
      "[1,2]",
      "{}",
      "null",
      R"({"sid":)",
      R"({"seq":1,)" + kFields + "} x",
      R"({"seq":1,)" + kFields + ",}",
      R"({"seq":1,)" + kFields + " ",
      R"({"seq":0,)" + kFields + "}",
      R"({"seq":-1,)" + kFields + "}",
      R"({"seq":-0,)" + kFields + "}",
      R"({"seq":1.5,)" + kFields + "}",
      R"({"seq":1e2,)" + kFields + "}",
      R"({"seq":1.0,)" + kFields + "}",
      R"({"seq":01,)" + kFields + "}",
      R"({"seq":+1,)" + kFields + "}",
      R"({"seq":9223372036854775808,)" + kFields + "}",
      R"({"seq":99999999999999999999999,)" + kFields + "}",
      R"({"seq":-true,)" + kFields + "}",
      R"({"seq":"1",)" + kFields + "}",
      R"({"seq":[1],)" + kFields + "}",
      R"({"seq":2,"seq":"2",)" + kFields + "}",
      R"({"seq":1,"sid":1,"comp":"c","event":"e"})",
      R"({"seq":1,"sid":"ab","comp":"c"})",
      R"({"seq":1,"sid":"a)" + std::string(1, '\x01') + R"(","comp":"c","event":"e"})",
      R"({"seq":1,"sid":"\x","comp":"c","event":"e"})",
      R"({"seq":1,"sid":"\u12","comp":"c","event":"e"})",
      R"({"seq":1,"sid":"\ud83d","comp":"c","event":"e"})",
      R"({"seq":1,"sid":"\ude00","comp":"c","event":"e"})",
      "{\"seq\":1,\"sid\":\"\xC0\xAF\",\"comp\":\"c\",\"event\":\"e\"}",
      "{\"seq\":1,\"sid\":\"\xED\xA0\x80\",\"comp\":\"c\",\"event\":\"e\"}",
      "{\"seq\":1,\"sid\":\"\xF4\x90\x80\x80\",\"comp\":\"c\",\"event\":\"e\"}",
      "{\"seq\":1,\"sid\":\"\xE2\x82\",\"comp\":\"c\",\"event\":\"e\"}",
      R"({"x":[1,2,"seq":1,)" + kFields + "}",
      R"({"x":{"a"},"seq":1,)" + kFields + "}",
      R"({"x":tru,"seq":1,)" + kFields + "}",
      R"({"x":1.,"seq":1,)" + kFields + "}",
      R"({"x":.5,"seq":1,)" + kFields + "}",
      R"({'seq':1,)" + kFields + "}",
      "{\"x\":" + std::string(3000, '[') + ",\"seq\":1," + kFields + "}",
  };
  // Checking the reference parser as well shows that each refused case really breaks the event's
  // rules, rather than only what the tested reader refuses.
  for (const std::string& text : refused) {
    EXPECT_FALSE(ByTree(text)) << text;
    EXPECT_FALSE(web::ParseEventBody(text)) << text;
  }
  for (const std::string& text : taken) {
    const auto expected = ByTree(text);
    const auto got = web::ParseEventBody(text);
    // ASSERT leaves the test at the first missing result, since the lines below dereference both
    // optionals.
    ASSERT_TRUE(expected) << text;
    ASSERT_TRUE(got) << text;
    // Fields are compared one at a time so a failure names the field that differs and the body
    // that caused it.
    EXPECT_EQ(got->sid, expected->sid) << text;
    EXPECT_EQ(got->seq, expected->seq) << text;
    EXPECT_EQ(got->comp, expected->comp) << text;
    EXPECT_EQ(got->event, expected->event) << text;
  }
}

}  // namespace
