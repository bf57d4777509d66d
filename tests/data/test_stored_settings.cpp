// Stored settings of the data components with values of the wrong type: the layout error names
// the component, the setting and what it expected.
#include <gtest/gtest.h>

#include <string>

#include "data/FireDAC.h"
#include "rtl/Classes.h"

namespace {

// Each case sets the props of a single component; the other two children get "{}", so any error
// comes from that component's settings alone.
struct Case {
  const char* component;  // Conexao, qrDados or dsDados
  // A JSON object, as text, spliced verbatim into the layout as that component's "props".
  const char* props;
  // The exact text that ELayoutError::what() must return.
  const char* message;
};

// Reads `c.props` as the settings of `c.component` on a form with a connection, a query and a
// data source; the error's text, empty when there is none.
std::string LayoutError(const Case& c) {
  // Both class registries are filled on every call, before any layout is read.
  data::RegisterClasses();
  rtl::RegisterDBClasses();
  rtl::TComponent form(nullptr);
  // Slots that TPublished binds by name to the three children; they start null and are never
  // checked afterwards.
  rtl::TComponent* fields[3] = {};
  rtl::TPublished published;
  published.Field("Conexao", fields[0]);
  published.Field("qrDados", fields[1]);
  published.Field("dsDados", fields[2]);
  // Builds one child. Only the child named c.component receives c.props: for the component
  // "qrDados", the query gets {"Connection": 1} while Conexao and dsDados get {}.
  const auto child = [&](const std::string& cls, const std::string& name) {
    return R"({"class": ")" + cls + R"(", "name": ")" + name + R"(", "props": )" +
           (name == c.component ? c.props : "{}") + "}";
  };
  // The layout lists the connection, the query and the data source, in that order, under a root
  // named Mainm.
  try {
    rtl::ReadComponentRes(
        form,
        R"({"name": "Mainm", "children": [)" + child("TFDConnection", "Conexao") + ", " +
            child("TFDQuery", "qrDados") + ", " + child("TDataSource", "dsDados") + "]}",
        published);
  } catch (const rtl::ELayoutError& e) {
    // Only ELayoutError is caught; any other exception escapes and fails the test.
    return e.what();
  }
  // No layout error gives the empty string, which differs from every expected message.
  return {};
}

TEST(StoredSettings, WrongTypesNameComponentSettingAndExpectedType) {
  // Every message has the form "Invalid value for <component>.<setting>: ...". A wrong value is
  // printed as compact JSON, with strings quoted; a value that has the right type but is refused
  // gets its own reason instead.
  const Case cases[] = {
      {"Conexao", R"({"LoginPrompt": "yes"})",
       R"(Invalid value for Conexao.LoginPrompt: expected true or false, got "yes")"},
      {"Conexao", R"({"Name": 5})", "Invalid value for Conexao.Name: expected a text, got 5"},
      {"Conexao", R"({"DriverName": 3})",
       "Invalid value for Conexao.DriverName: expected a text, got 3"},
      {"Conexao", R"({"Params": "DriverID=FB"})",
       R"(Invalid value for Conexao.Params: expected a list of texts, got "DriverID=FB")"},
      {"Conexao", R"({"Params": ["DriverID"]})",
       "Invalid value for Conexao.Params: entry without '=': DriverID"},
      {"Conexao", R"({"ResourceOptions": true})",
       "Invalid value for Conexao.ResourceOptions: expected an object, got true"},
      {"Conexao", R"({"ResourceOptions": {"AutoReconnect": "true"}})",
       R"(Invalid value for Conexao.ResourceOptions: expected true or false, got "true")"},
      {"Conexao", R"({"ResourceOptions": {"AutoConnect": false}})",
       "Invalid value for Conexao.ResourceOptions: AutoConnect off is not supported"},
      {"Conexao", R"({"ResourceOptions": {"FetchAll": true}})",
       "Invalid value for Conexao.ResourceOptions: unknown entry FetchAll"},
      {"Conexao", R"({"TxOptions": {"AutoStop": 0}})",
       "Invalid value for Conexao.TxOptions: expected true or false, got 0"},
      {"qrDados", R"({"Connection": 1})",
       "Invalid value for qrDados.Connection: expected a text, got 1"},
      {"qrDados", R"({"Connection": "Nada"})",
       "Invalid value for qrDados.Connection: component Nada not found"},
      {"qrDados", R"({"Connection": "dsDados"})",
       "Invalid value for qrDados.Connection: dsDados is not a TFDConnection"},
      {"qrDados", R"({"SQL": 1})",
       "Invalid value for qrDados.SQL: expected a text or a list of lines, got 1"},
      {"qrDados", R"({"SQL": ["SELECT 1", 2]})",
       R"(Invalid value for qrDados.SQL: expected a list of texts, got ["SELECT 1",2])"},
      {"dsDados", R"({"DataSet": ["qrDados"]})",
       R"(Invalid value for dsDados.DataSet: expected a text, got ["qrDados"])"},
      {"dsDados", R"({"DataSet": "Conexao"})",
       "Invalid value for dsDados.DataSet: Conexao is not a data set"},
  };
  // The streamed component and props tell which case failed in the test output.
  for (const Case& c : cases) EXPECT_EQ(LayoutError(c), c.message) << c.component << " " << c.props;
}

TEST(StoredSettings, AnEventIsBoundByAHandlerName) {
  // Only data::RegisterClasses is called here.
  data::RegisterClasses();
  rtl::TComponent form(nullptr);
  rtl::TComponent* conexao = nullptr;
  rtl::TPublished published;
  published.Field("Conexao", conexao);
  try {
    // The handler is given under "events", not "props"; a number where a handler name belongs must
    // raise the same form of error.
    rtl::ReadComponentRes(form, R"({"children": [{"class": "TFDConnection", "name": "Conexao",
                                    "events": {"BeforeConnect": 5}}]})",
                          published);
    // Reached only when ReadComponentRes accepted the layout.
    FAIL() << "a number was taken for a handler name";
  } catch (const rtl::ELayoutError& e) {
    EXPECT_STREQ(e.what(), "Invalid value for Conexao.BeforeConnect: expected a text, got 5");
  }
}

}  // namespace
