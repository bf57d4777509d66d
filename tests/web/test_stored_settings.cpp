// Stored settings of the modules and the data components with values of the wrong type: the
// layout error names the component, the setting and what it expected.
#include <gtest/gtest.h>

#include <string>

#include "data/FireDAC.h"
#include "rtl/Classes.h"
#include "web/Framework.h"

namespace {

// The main module keeps its session only to hand it on.
class NoSession : public web::TUniGUIApplication {
 public:
  void AddJS(std::string_view) override {}
  void Terminate(std::string_view) override {}
  web::TUniGUIMainModule* MainModule() const override { return nullptr; }
  web::TUnimForm* MainForm() const override { return nullptr; }
  const std::string& SessionId() const override { return id_; }

 private:
  std::string id_;
};

struct Case {
  const char* component;  // UniServerModule, uMM, or a data component of a form
  const char* props;
  const char* message;
};

// Reads `props` as the settings of `c.component`; the error's text, empty when there is none.
std::string LayoutError(const Case& c) {
  const std::string component = c.component;
  try {
    if (component == "UniServerModule") {
      web::TUniGUIServerModule module;
      rtl::ReadComponentRes(
          module, R"({"name": "UniServerModule", "props": )" + std::string(c.props) + "}", {});
    } else if (component == "uMM") {
      NoSession session;
      web::TUniGUIMainModule module(session);
      rtl::ReadComponentRes(module, R"({"name": "uMM", "props": )" + std::string(c.props) + "}",
                            {});
    } else {
      // A form with a connection, a query and a data source; `component` gets the settings.
      data::RegisterClasses();
      rtl::TComponent form(nullptr);
      rtl::TComponent* fields[3] = {};
      rtl::TPublished published;
      published.Field("Conexao", fields[0]);
      published.Field("qrDados", fields[1]);
      published.Field("dsDados", fields[2]);
      const auto child = [&](const std::string& cls, const std::string& name) {
        return R"({"class": ")" + cls + R"(", "name": ")" + name + R"(", "props": )" +
               (name == component ? c.props : "{}") + "}";
      };
      rtl::ReadComponentRes(
          form,
          R"({"name": "Mainm", "children": [)" + child("TFDConnection", "Conexao") + ", " +
              child("TFDQuery", "qrDados") + ", " + child("TDataSource", "dsDados") + "]}",
          published);
    }
  } catch (const rtl::ELayoutError& e) {
    return e.what();
  }
  return {};
}

TEST(StoredSettings, WrongTypesNameComponentSettingAndExpectedType) {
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
  for (const Case& c : cases) EXPECT_EQ(LayoutError(c), c.message) << c.component << " " << c.props;
}

TEST(StoredSettings, AnEventIsBoundByAHandlerName) {
  data::RegisterClasses();
  rtl::TComponent form(nullptr);
  rtl::TComponent* conexao = nullptr;
  rtl::TPublished published;
  published.Field("Conexao", conexao);
  try {
    rtl::ReadComponentRes(form, R"({"children": [{"class": "TFDConnection", "name": "Conexao",
                                    "events": {"BeforeConnect": 5}}]})",
                          published);
    FAIL() << "a number was taken for a handler name";
  } catch (const rtl::ELayoutError& e) {
    EXPECT_STREQ(e.what(), "Invalid value for Conexao.BeforeConnect: expected a text, got 5");
  }
}

}  // namespace
