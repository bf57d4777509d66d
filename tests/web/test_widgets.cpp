// Widgets read from a stored layout, and what the renderer makes of them: the page's boxes and
// escaping, and the ops an answer carries for captions, grids and the timer rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtl/Classes.h"
#include "rtl/DB.h"
#include "tests/web/StubApplication.h"
#include "web/Framework.h"
#include "web/Internal.h"
#include "web/Render.h"

namespace {

using nlohmann::json;

// Rows of its own, reopened at will.
class Rows : public rtl::TDataSet {
 public:
  using rtl::TDataSet::TDataSet;
  std::vector<std::string> fields;
  std::vector<std::vector<std::string>> rows;
  bool open = false;
  // Replaces the fields and rows and opens the set. Changed is called so that the grid test sees a
  // grid op after each reopen.
  void Open(std::vector<std::string> f, std::vector<std::vector<std::string>> r) {
    fields = std::move(f);
    rows = std::move(r);
    open = true;
    Changed();
  }
  // Closing keeps the stored fields and rows but hides them: FieldNames, RecordCount and
  // DisplayText answer as if there were no data.
  void Close() {
    open = false;
    Changed();
  }
  bool Active() const override { return open; }
  std::vector<std::string> FieldNames() const override {
    return open ? fields : std::vector<std::string>{};
  }
  std::size_t RecordCount() const override { return open ? rows.size() : 0; }
  // Finds the field's column by name. An unknown field, a closed set or a row past the end gives
  // an empty text, which the grid shows as an empty cell.
  std::string DisplayText(std::size_t row, std::string_view field) const override {
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (open && fields[i] == field && row < rows.size()) return rows[row][i];
    return {};
  }
};

// The form under test: a top band split into a right side and a client main area, a foot, a grid
// over Data through Source with one column whose field the data never has, a timer off at load, a
// run-once timer on at load, and the data. Grid names Source before Source appears, so reading
// must resolve names that come later.
constexpr const char* kLayout = R"json({
  "name": "F",
  "props": {"Caption": "", "TitleVisible": false},
  "children": [
    {"class": "TUnimPanel", "name": "Band", "props": {"Align": "alTop", "Height": 145, "Color": "clWhite"},
     "children": [
       {"class": "TUnimPanel", "name": "Side", "props": {"Align": "alRight", "Width": 256}},
       {"class": "TUnimPanel", "name": "Main", "props": {"Align": "alClient", "Color": "clHighlight"},
        "children": [
          {"class": "TUnimLabel", "name": "Head", "props": {
             "Align": "alTop", "Height": 42, "AlignWithMargins": true,
             "Margins": {"Left": 3, "Top": 3, "Right": 3, "Bottom": 3}, "AutoSize": false,
             "Alignment": "taCenter", "Caption": "Senha",
             "Font": {"Name": "Times New Roman", "Style": ["fsBold"], "Size": 32, "Color": "clGray"}}},
          {"class": "TUnimLabel", "name": "Ticket", "props": {
             "Align": "alClient", "AlignWithMargins": true, "AutoSize": false, "Caption": "."}}
        ]}
     ]},
    {"class": "TUnimPanel", "name": "Foot", "props": {"Align": "alBottom", "Height": 37}},
    {"class": "TUnimDBGrid", "name": "Grid", "props": {
       "Align": "alClient", "DataSource": "Source", "ReadOnly": true,
       "Columns": [
         {"FieldName": "A", "TitleCaption": "Chamada", "Width": 233},
         {"FieldName": "B", "Width": 229, "Alignment": "taCenter", "Font": {"Bold": true},
          "Title": {"Caption": "Senha", "Alignment": "taCenter", "Font": {"Bold": true}}},
         {"FieldName": "MISSING", "TitleCaption": "Local", "Width": 450}]}},
    {"class": "TUnimTimer", "name": "Off", "props": {"Interval": 100, "Enabled": false, "ClientEvent": ""}},
    {"class": "TUnimTimer", "name": "On", "props": {"Interval": 5000, "RunOnce": true, "ClientEvent": "x()"}},
    {"class": "Rows", "name": "Data"},
    {"class": "TDataSource", "name": "Source", "props": {"DataSet": "Data"}}
  ]
})json";

// Publish binds each layout name to its field, so reading a layout fills these pointers.
class Form : public web::TUnimForm {
 public:
  using web::TUnimForm::TUnimForm;
  web::TUnimPanel *Band = nullptr, *Side = nullptr, *Main = nullptr, *Foot = nullptr;
  web::TUnimLabel *Head = nullptr, *Ticket = nullptr;
  web::TUnimDBGrid* Grid = nullptr;
  web::TUnimTimer *Off = nullptr, *On = nullptr;
  Rows* Data = nullptr;
  rtl::TDataSource* Source = nullptr;
  void Publish(rtl::TPublished& p) override {
    p.Field("Band", Band), p.Field("Side", Side), p.Field("Main", Main), p.Field("Foot", Foot);
    p.Field("Head", Head), p.Field("Ticket", Ticket), p.Field("Grid", Grid);
    p.Field("Off", Off), p.Field("On", On), p.Field("Data", Data), p.Field("Source", Source);
  }
};

// The ops owed to the browser for `form`, as a JSON array.
json ChangesOf(web::TUnimForm& form) {
  // Changes yields the owed ops as comma-joined objects without brackets, so an empty list parses
  // as an empty array. The tests show that reading them settles them: a second call straight after
  // finds nothing owed.
  return json::parse("[" + web::Renderer::Changes(form).Items() + "]");
}

class WidgetsTest : public ::testing::Test {
 protected:
  // Runs once for the suite, so the classes the layouts name, Rows included, are known before any
  // layout is read.
  static void SetUpTestSuite() {
    web::RegisterClasses();
    rtl::RegisterDBClasses();
    rtl::RegisterComponentClass<Rows>("Rows");
  }

  // The published fields are bound before reading, so the layout's named children land in the
  // form's pointers.
  void Load(const std::string& layout = kLayout) {
    rtl::TPublished published;
    form.Publish(published);
    rtl::ReadComponentRes(form, layout, published);
  }

  // The fixed sid "0123" lets the boot data be checked by value.
  std::string Page(web::Ops initial_ops = {}) {
    web::PageInfo info;
    info.title = "T";
    info.sid = "0123";
    info.initial_ops = std::move(initial_ops);
    return web::Renderer::Page(form, info);
  }

  // The style attribute of the element with DOM id "u-<name>".
  static std::string StyleOf(const std::string& page, const std::string& name) {
    // Takes the first style attribute after the id; 7 is the length of style=", so the substring
    // starts at the attribute's value. A missing id returns a marker, so the comparison fails with
    // a readable value.
    const size_t at = page.find("id=\"u-" + name + "\"");
    if (at == std::string::npos) return "<missing>";
    const size_t style = page.find("style=\"", at);
    return page.substr(style + 7, page.find('"', style + 7) - style - 7);
  }

  // Declared before form, so the application is built before the form that takes it and is
  // destroyed after it.
  webtest::StubApplication app;
  Form form{app};
};

TEST_F(WidgetsTest, LayoutSettingsReachTheWidgets) {
  Load();
  EXPECT_EQ(form.Controls().size(), 3u);  // Band, Foot, Grid: timers and data are no controls
  EXPECT_EQ(form.Band->Color, "#FFFFFF");
  EXPECT_EQ(form.Main->Color, "#0078D7");
  EXPECT_EQ(form.Head->Parent(), form.Main);
  EXPECT_EQ(form.Head->Font.Name, "Times New Roman");
  EXPECT_TRUE(form.Head->Font.Bold);
  EXPECT_EQ(form.Head->Font.Size, 32);
  EXPECT_EQ(form.Head->Font.Color, "#808080");
  EXPECT_EQ(form.Head->Alignment, web::TAlignment::taCenter);
  EXPECT_EQ(form.Grid->DataSource, form.Source);  // named before the source exists in the layout
  ASSERT_EQ(form.Grid->Columns.size(), 3u);
  const auto& senha = form.Grid->Columns[1];
  EXPECT_EQ(senha.TitleCaption, "Senha");
  EXPECT_EQ(senha.TitleAlignment, web::TAlignment::taCenter);
  EXPECT_TRUE(senha.TitleBold);
  EXPECT_TRUE(senha.Bold);
  EXPECT_EQ(senha.Alignment, web::TAlignment::taCenter);
  EXPECT_EQ(form.Grid->Columns[0].TitleCaption, "Chamada");
  EXPECT_FALSE(form.Off->Enabled());
  EXPECT_EQ(form.Off->Interval(), 100);
  EXPECT_TRUE(form.On->RunOnce);
}

// Each bad setting must be refused with an ELayoutError whose message names the component and the
// setting, as X.<setting>.
TEST_F(WidgetsTest, BadSettingsNameComponentAndSetting) {
  struct Case {
    const char* cls;
    const char* props;
    const char* expect;  // part of the message
  };
  const Case cases[] = {
      {"TUnimPanel", R"({"Align": "alMiddle"})", "X.Align"},
      {"TUnimPanel", R"({"Color": "clPink"})", "X.Color"},
      {"TUnimPanel", R"({"Color": "#12345"})", "X.Color"},
      {"TUnimPanel", R"({"Height": -1})", "X.Height"},
      {"TUnimPanel", R"({"Width": "wide"})", "X.Width"},
      {"TUnimPanel", R"({"BorderStyle": "bsDouble"})", "X.BorderStyle"},
      {"TUnimPanel", R"({"Margins": {"Middle": 1}})", "X.Margins"},
      {"TUnimPanel", R"({"Caption": "no captions on panels"})", "X.Caption"},
      {"TUnimLabel", R"({"Font": {"Weight": 700}})", "X.Font"},
      {"TUnimLabel", R"({"Font": {"Style": ["fsBlink"]}})", "X.Font"},
      {"TUnimLabel", R"({"Alignment": "taJustify"})", "X.Alignment"},
      {"TUnimDBGrid", R"({"DataSource": "Nowhere"})", "X.DataSource"},
      {"TUnimDBGrid", R"({"DataSource": "Data"})", "X.DataSource"},  // not a data source
      {"TUnimDBGrid", R"({"Columns": [{"FieldName": "A", "Colour": 1}]})", "X.Columns"},
      {"TUnimTimer", R"({"Interval": 0})", "X.Interval"},
      {"TUnimTimer", R"({"Enabled": "yes"})", "X.Enabled"},
      {"TUnimTimer", R"({"Align": "alTop"})", "X.Align"},
  };
  for (const Case& c : cases) {
    Form f{app};
    Rows* data = nullptr;
    rtl::TComponent* x = nullptr;
    rtl::TPublished published;
    // Only Data and X are bound, in a fresh form for each case, so the cases cannot affect each
    // other.
    published.Field("Data", data);
    published.Field("X", x);
    // Example: the first case reads {"children": [{"class": "Rows", "name": "Data"}, {"class":
    // "TUnimPanel", "name": "X", "props": {"Align": "alMiddle"}}]}.
    const std::string layout = R"({"children": [{"class": "Rows", "name": "Data"}, {"class": ")" +
                               std::string(c.cls) + R"(", "name": "X", "props": )" + c.props +
                               "}]}";
    try {
      rtl::ReadComponentRes(f, layout, published);
      // Reached only when reading the layout throws nothing.
      ADD_FAILURE() << c.cls << " " << c.props << " was accepted";
    } catch (const rtl::ELayoutError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos)
          << c.props << " -> " << e.what();
    }
  }
}

TEST_F(WidgetsTest, ColoursAsNamesHexOrNumbers) {
  // Names and hex values both come back as upper-case #RRGGBB, and clNone gives an empty colour.
  EXPECT_EQ(web::ReadColor("clYellow"), "#FFFF00");
  EXPECT_EQ(web::ReadColor("clGray"), "#808080");
  EXPECT_EQ(web::ReadColor("#0076d7"), "#0076D7");
  EXPECT_EQ(web::ReadColor(0x0000FF), "#FF0000");  // a colour number is blue-green-red
  EXPECT_EQ(web::ReadColor("clNone"), "");
  // Both a character after the hex digits and a number above 0xFFFFFF are refused.
  EXPECT_THROW(web::ReadColor("#0076D7;"), rtl::ELayoutError);
  EXPECT_THROW(web::ReadColor(0x1000000), rtl::ELayoutError);
}

// Strips are taken in the order the children are listed. Band takes the top 145 px and Foot the
// bottom 37 px, so Grid, the client, gets top:145px and bottom:37px.
TEST_F(WidgetsTest, AlignedControlsTakeTheirStripsInOrder) {
  Load();
  const std::string page = Page();
  EXPECT_EQ(StyleOf(page, "Band"), "left:0px;right:0px;top:0px;height:145px;background:#FFFFFF;");
  EXPECT_EQ(StyleOf(page, "Foot"), "left:0px;right:0px;bottom:0px;height:37px;");
  EXPECT_EQ(StyleOf(page, "Grid"), "left:0px;top:145px;right:0px;bottom:37px;");
  EXPECT_EQ(StyleOf(page, "Side"), "top:0px;bottom:0px;right:0px;width:256px;");
  // Inside Band, Side takes the right 256 px first, so Main's right edge sits at 256px.
  EXPECT_EQ(StyleOf(page, "Main"), "left:0px;top:0px;right:256px;bottom:0px;background:#0078D7;");
  // Compares only the box part; the font settings follow it in the same attribute.
  EXPECT_EQ(StyleOf(page, "Head").substr(0, 39), "left:3px;right:3px;top:3px;height:42px;");
  // Ticket keeps 3 px margins on each side. Its top is Head's top margin 3 + Head's height 42 +
  // Head's bottom margin 3 + Ticket's own top margin 3 = 51.
  EXPECT_EQ(StyleOf(page, "Ticket"), "left:3px;top:51px;right:3px;bottom:3px;");
  EXPECT_NE(StyleOf(page, "Head").find("font-weight:700;"), std::string::npos);
  EXPECT_NE(StyleOf(page, "Head").find("color:#808080;"), std::string::npos);
}

TEST_F(WidgetsTest, PageShowsTextsAsTextAndKeepsTheBootScriptClosed) {
  Load();
  form.Ticket->SetCaption("<b>A1</b> & <script>");
  form.Grid->Columns[0].TitleCaption = "<i>Chamada</i>";
  web::Ops script;
  script.Js("x = '</script><script>alert(1)</script>'");
  const std::string page = Page(script);
  // The caption and the column title go out escaped, so markup shows as text.
  EXPECT_NE(page.find(">&lt;b&gt;A1&lt;/b&gt; &amp; &lt;script&gt;</div>"), std::string::npos);
  EXPECT_NE(page.find("<th>&lt;i&gt;Chamada&lt;/i&gt;</th>"), std::string::npos);
  // Only the page's own scripts open and close.
  const std::string open = "<script type=\"application/json\" id=\"boot\">";
  const size_t boot = page.find(open);
  ASSERT_NE(boot, std::string::npos);
  const size_t end = page.find("</script>", boot);
  // The queued code's </script> must not end the boot block: the first closing tag after the block
  // is also the last one in the page.
  EXPECT_EQ(end, page.rfind("</script>"));
  const json data = json::parse(page.substr(boot + open.size(), end - boot - open.size()));
  EXPECT_EQ(data["sid"], "0123");
  EXPECT_EQ(data["form"], "F");
  // The timer enabled at load starts with the page, before the queued script.
  ASSERT_EQ(data["ops"].size(), 2u);
  EXPECT_EQ(data["ops"][0], json({{"op", "timer"},
                                  {"id", "On"},
                                  {"action", "start"},
                                  {"interval", 5000},
                                  {"once", true},
                                  {"client", "x()"}}));
  // The code reads back unchanged once the boot JSON is parsed.
  EXPECT_EQ(data["ops"][1]["code"], "x = '</script><script>alert(1)</script>'");
  // Everything is sent: nothing is owed to the browser after the page.
  EXPECT_EQ(ChangesOf(form), json::array());
}

TEST_F(WidgetsTest, CaptionOpsOnlyForRealChanges) {
  Load();
  // Rendering the page first records what the browser shows, so later captions are compared
  // against it.
  Page();
  // Setting the caption the label already has owes nothing.
  form.Ticket->SetCaption(".");
  EXPECT_EQ(ChangesOf(form), json::array());
  form.Ticket->SetCaption("A1");
  // Two changes before one read collapse into a single op with the last text. The op carries that
  // text as is, without markup escaping.
  form.Ticket->SetCaption("<b>A2</b>");
  EXPECT_EQ(ChangesOf(form),
            json::array({{{"op", "caption"}, {"id", "Ticket"}, {"text", "<b>A2</b>"}}}));
  EXPECT_EQ(ChangesOf(form), json::array());
}

TEST_F(WidgetsTest, GridRowsFollowTheDataSet) {
  Load();
  form.Data->Open({"A", "B"}, {{"01.02.2026 10:00:00", "A1"}, {"", "<b>"}});
  const std::string page = Page();
  // Column B is centred and bold, so its cell gets the classes "ac b". The third column's field,
  // MISSING, is not in the data, so its cell stays empty.
  EXPECT_NE(page.find("<td class=\"ac b\">A1</td><td></td></tr>"), std::string::npos);
  EXPECT_EQ(ChangesOf(form), json::array());

  // With fields that no column names, the single row becomes three empty cells, one per column.
  form.Data->Open({"X"}, {{"1"}});  // no field of the grid: empty cells
  EXPECT_EQ(ChangesOf(form),
            json::array({{{"op", "grid"}, {"id", "Grid"}, {"rows", {{"", "", ""}}}}}));
  // A closed set still sends a grid op, with an empty rows array.
  form.Data->Close();
  EXPECT_EQ(ChangesOf(form),
            json::array({{{"op", "grid"}, {"id", "Grid"}, {"rows", json::array()}}}));
  EXPECT_EQ(ChangesOf(form), json::array());
}

// Each case builds a fresh form, lets the page show Off in its starting state, then applies the
// steps. Only the difference from what the page started is owed.
TEST_F(WidgetsTest, TimerRules) {
  const json start_off = {{"op", "timer"},   {"id", "Off"},   {"action", "start"},
                          {"interval", 100}, {"once", false}, {"client", ""}};
  const json stop_off = {{"op", "timer"}, {"id", "Off"}, {"action", "stop"}};
  struct Case {
    const char* what;
    bool on_at_load;
    std::vector<std::string> steps;  // "on", "off", "interval"
    json ops;
  };
  // The same start op as start_off, but with the interval that the "interval" step sets.
  json start_250 = start_off;
  start_250["interval"] = 250;
  const Case cases[] = {
      {"start travels with the answer", false, {"on"}, json::array({start_off})},
      {"stop travels with the answer", true, {"off"}, json::array({stop_off})},
      {"setting the same value sends nothing", true, {"on"}, json::array()},
      {"setting off again sends nothing", false, {"off"}, json::array()},
      {"off and on again restarts the interval", true, {"off", "on"}, json::array({start_off})},
      {"on and off again never reached the browser", false, {"on", "off"}, json::array()},
      {"a new interval restarts a running timer", true, {"interval"}, json::array({start_250})},
      {"a new interval of a stopped timer waits", false, {"interval"}, json::array()},
  };
  for (const Case& c : cases) {
    webtest::StubApplication a;
    Form f{a};
    rtl::TPublished published;
    f.Publish(published);
    rtl::ReadComponentRes(f, kLayout, published);
    // Set before the page renders, so the page, not a later answer, tells the browser Off's
    // starting state.
    f.Off->SetEnabled(c.on_at_load);
    web::PageInfo info;
    web::Renderer::Page(f, info);
    for (const auto& step : c.steps) {
      if (step == "on")
        f.Off->SetEnabled(true);
      else if (step == "off")
        f.Off->SetEnabled(false);
      else
        f.Off->SetInterval(250);
    }
    EXPECT_EQ(ChangesOf(f), c.ops) << c.what;
    // The ops are owed once: reading them again right away finds nothing.
    EXPECT_EQ(ChangesOf(f), json::array()) << c.what << ": owed twice";
  }
}

// Answers are written by hand: whatever a text holds, the browser's JSON parser must read it back.
TEST(AnswerText, GeneralParserReadsEveryTextBack) {
  // read is what the parsed answer must hold. It equals text except in the byte cases, whose
  // expected read is written out in full.
  const struct {
    std::string text, read;
  } cases[] = {
      {"", ""},
      {"Guichê 2 \"A\" \\ / <b>", "Guichê 2 \"A\" \\ / <b>"},
      {std::string("\0\x01\b\f\n\r\t\x1f\x7f", 9), std::string("\0\x01\b\f\n\r\t\x1f\x7f", 9)},
      {"\u2028 \U0001F600", "\u2028 \U0001F600"},
      {"a\xff-\xc3", "a\xef\xbf\xbd-\xef\xbf\xbd"},              // stray bytes
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
  };
  for (const auto& c : cases) {
    web::Ops ops;
    // The same text goes through every writer: the caption's id and text, the grid cells, the js
    // code, and the terminate and error answers.
    ops.Caption(c.text, c.text);
    ops.Grid("g", {{c.text, c.text}});
    ops.Js(c.text);
    // Ops go out in call order, so index 0 is the caption, 1 the grid and 2 the js.
    const json answer = json::parse(web::OpsAnswer(ops));
    EXPECT_EQ(answer["ops"][0]["id"], c.read);
    EXPECT_EQ(answer["ops"][0]["text"], c.read);
    EXPECT_EQ(answer["ops"][1]["rows"], json::array({{c.read, c.read}}));
    EXPECT_EQ(answer["ops"][2]["code"], c.read);
    EXPECT_EQ(json::parse(web::TerminateAnswer(c.text))["terminate"], c.read);
    EXPECT_EQ(json::parse(web::ErrorAnswer(c.text))["error"], c.read);
  }
}

// FindTimer returns nullptr both for an unknown name and for a component that is not a timer.
TEST_F(WidgetsTest, FindTimerByName) {
  Load();
  EXPECT_EQ(web::FindTimer(form, "On"), form.On);
  EXPECT_EQ(web::FindTimer(form, "Head"), nullptr);  // a label is no timer
  EXPECT_EQ(web::FindTimer(form, "nobody"), nullptr);
}

}  // namespace
