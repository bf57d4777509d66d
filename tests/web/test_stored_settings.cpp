// Stored settings of the modules with values of the wrong type: the layout error names the
// component, the setting and what it expected. (The data components' are in tests/data.)
#include <gtest/gtest.h>

#include <string>

#include "rtl/Classes.h"
#include "tests/web/StubApplication.h"
#include "web/Framework.h"

namespace {

// component selects the module to build, props is the JSON object read as its settings, and
// message is the error text expected.
struct Case {
  const char* component;  // UniServerModule or uMM
  const char* props;
  const char* message;
};

// Reads `props` as the settings of `c.component`; the error's text, empty when there is none.
std::string LayoutError(const Case& c) {
  const std::string component = c.component;
  try {
    if (component == "UniServerModule") {
      web::TUniGUIServerModule module;
      // props is spliced unparsed into the JSON text, so each case's text must be a JSON object.
      rtl::ReadComponentRes(
          module, R"({"name": "UniServerModule", "props": )" + std::string(c.props) + "}", {});
    } else {
      webtest::StubApplication session;
      // The main module is built over a StubApplication session.
      web::TUniGUIMainModule module(session);
      rtl::ReadComponentRes(module, R"({"name": "uMM", "props": )" + std::string(c.props) + "}",
                            {});
    }
  } catch (const rtl::ELayoutError& e) {
    // Only ELayoutError is caught; any other exception leaves the test.
    return e.what();
  }
  // An empty string when reading succeeds, which fails against any expected message.
  return {};
}

TEST(StoredSettings, WrongTypesNameComponentSettingAndExpectedType) {
  // The cases cover texts, integers, booleans, a 32-bit range, lists, nested objects and an
  // unknown entry; values in the messages appear as compact JSON, such as ["<p>",null].
  const Case cases[] = {
      {"UniServerModule", R"({"Title": 5})",
       "Invalid value for UniServerModule.Title: expected a text, got 5"},
      {"UniServerModule", R"({"SessionTimeout": "1800000"})",
       R"(Invalid value for UniServerModule.SessionTimeout: expected an integer, got "1800000")"},
      {"UniServerModule", R"({"AjaxTimeout": 3000000000})",
       "Invalid value for UniServerModule.AjaxTimeout: expected an integer from -2147483648 to "
       "2147483647, got 3000000000"},
      {"UniServerModule", R"({"Port": 90.77})",
       "Invalid value for UniServerModule.Port: expected an integer, got 90.77"},
      {"UniServerModule", R"({"Options": "soAutoPlatformSwitch"})",
       "Invalid value for UniServerModule.Options: expected a list of texts, got "
       R"("soAutoPlatformSwitch")"},
      {"UniServerModule", R"({"SuppressErrors": [1]})",
       "Invalid value for UniServerModule.SuppressErrors: expected a list of texts, got [1]"},
      {"UniServerModule", R"({"AutoCoInitialize": 1})",
       "Invalid value for UniServerModule.AutoCoInitialize: expected true or false, got 1"},
      {"UniServerModule", R"({"TempFolder": ["temp/"]})",
       R"(Invalid value for UniServerModule.TempFolder: expected a text, got ["temp/"])"},
      {"UniServerModule", R"({"ServerMessages": []})",
       "Invalid value for UniServerModule.ServerMessages: expected an object, got []"},
      {"UniServerModule", R"({"ServerMessages": {"ExceptionTemplate": 7}})",
       "Invalid value for UniServerModule.ServerMessages: expected a text or a list of lines, "
       "got 7"},
      {"UniServerModule", R"({"ServerMessages": {"InvalidSessionTemplate": ["<p>", null]}})",
       "Invalid value for UniServerModule.ServerMessages: expected a list of texts, got "
       R"(["<p>",null])"},
      {"UniServerModule", R"({"ServerMessages": {"Unknown": "x"}})",
       "Invalid value for UniServerModule.ServerMessages: unknown entry Unknown"},
      {"UniServerModule", R"({"ConnectionFailureRecovery": {"RetryMessage": false}})",
       "Invalid value for UniServerModule.ConnectionFailureRecovery: expected a text, got false"},
      {"UniServerModule", R"({"SSL": {"Enabled": "no"}})",
       R"(Invalid value for UniServerModule.SSL: expected true or false, got "no")"},
      {"uMM", R"({"TouchTheme": null})",
       "Invalid value for uMM.TouchTheme: expected a text, got null"},
      {"uMM", R"({"EnableSynchronousOperations": "true"})",
       R"(Invalid value for uMM.EnableSynchronousOperations: expected true or false, got "true")"},
      {"uMM", R"({"ServerMessages": {"LoadingMessage": 1}})",
       "Invalid value for uMM.ServerMessages: expected a text, got 1"},
      {"uMM", R"({"ServerMessages": {"TerminateTemplate": {"a": 1}}})",
       R"(Invalid value for uMM.ServerMessages: expected a text or a list of lines, got {"a":1})"},
  };
  // The component and props are streamed so a failure names its case.
  for (const Case& c : cases) EXPECT_EQ(LayoutError(c), c.message) << c.component << " " << c.props;
}

}  // namespace
