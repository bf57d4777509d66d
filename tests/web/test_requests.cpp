// What every kind of request is answered with, bad ones included: pages, static files, the
// browser runtime, compression, malformed events.
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "WebTest.h"
#include "rtl/Resources.h"
#include "web/Internal.h"

namespace webtest {
namespace {

namespace fs = std::filesystem;

std::string Gunzip(const std::string& data) {
  z_stream zs{};
  EXPECT_EQ(inflateInit2(&zs, 15 + 16), Z_OK);
  std::string out(data.size() * 20 + 1024, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  inflateEnd(&zs);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Malformed event requests: a clear status, and the session goes on.

struct BadEventCase {
  const char* name;
  std::string body;  // "$SID" stands for a live session's id
  int status;
  bool reaches_session = false;  // it takes its place in the session's order
};

class BadEvent : public WebTest, public ::testing::WithParamInterface<BadEventCase> {};

TEST_P(BadEvent, IsRefused) {
  const std::string sid = OpenPage();
  std::string body = GetParam().body;
  if (auto at = body.find("$SID"); at != std::string::npos) body.replace(at, 4, sid);
  const web::Response r = PostBody(body);
  EXPECT_EQ(r.status, GetParam().status) << r.body;
  EXPECT_EQ(r.content_type, "application/json; charset=utf-8");
  EXPECT_TRUE(Body(r).contains("error")) << r.body;
  // Whatever came, the session still answers its next event.
  const int next = GetParam().reaches_session ? 2 : 1;
  EXPECT_EQ(OpsOf(Event(sid, next, "tTick"), "caption").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, BadEvent,
    ::testing::Values(
        BadEventCase{"NotJson", "{\"sid\":", 400}, BadEventCase{"NotAnObject", "[1,2]", 400},
        BadEventCase{"Empty", "", 400},
        BadEventCase{"NoSeq", R"({"sid":"$SID","comp":"tTick","event":"timer"})", 400},
        BadEventCase{"SeqZero", R"({"sid":"$SID","seq":0,"comp":"tTick","event":"timer"})", 400},
        BadEventCase{"SeqText", R"({"sid":"$SID","seq":"1","comp":"tTick","event":"timer"})", 400},
        BadEventCase{"SeqFraction", R"({"sid":"$SID","seq":1.5,"comp":"tTick","event":"timer"})",
                     400},
        BadEventCase{"ShortSid", R"({"sid":"abc","seq":1,"comp":"tTick","event":"timer"})", 400},
        BadEventCase{"UnknownEvent", R"({"sid":"$SID","seq":1,"comp":"tTick","event":"click"})",
                     400},
        BadEventCase{"UnknownTimer", R"({"sid":"$SID","seq":1,"comp":"tNone","event":"timer"})",
                     400, true},
        BadEventCase{"LabelAsTimer", R"({"sid":"$SID","seq":1,"comp":"lTick","event":"timer"})",
                     400, true},
        BadEventCase{"AfterShowOfNoForm",
                     R"({"sid":"$SID","seq":1,"comp":"Other","event":"afterShow"})", 400, true},
        BadEventCase{"Huge", std::string(100 * 1024, ' '), 413}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebTest, TruncatedEventBodyIsRefused) {
  const std::string sid = OpenPage();
  const std::string whole =
      json{{"sid", sid}, {"seq", 1}, {"comp", "tTick"}, {"event", "timer"}}.dump();
  web::Request r;
  r.method = "POST";
  r.path = "/m/event";
  r.body = whole.substr(0, whole.size() / 2);
  r.content_length = whole.size();
  EXPECT_EQ(server().Handle(r).status, 400);
  r.body = whole;
  r.content_length = 10 * 1024 * 1024;  // declared far beyond the cap
  EXPECT_EQ(server().Handle(r).status, 413);
}

TEST_F(WebTest, WrongMethodsAreRefused) {
  EXPECT_EQ(Get("/m/event").status, 405);
  web::Request post = MakeGet("/m");
  post.method = "POST";
  EXPECT_EQ(server().Handle(post).status, 405);
  post.path = "/sound/Ring06.wav";
  EXPECT_EQ(server().Handle(post).status, 405);
}

TEST_F(WebTest, OtherRequestsUnderThePageGetTheInvalidSessionPage) {
  const web::Response r = Get("/m/<old>");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.content_type, "text/html; charset=utf-8");
  EXPECT_NE(r.body.find("Sessão inválida de teste. (/m/&lt;old&gt;)"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("href=\"/\""), std::string::npos);
}

TEST_F(WebTest, RequestFailingOutsideASessionGetsTheErrorPage) {
  web::TRegistry registry = web::LoadedRegistry();
  registry.Forms[false][true] = [](web::TUniGUIApplication&) -> web::TUnimForm* {
    throw std::runtime_error("form <broken>");
  };
  web::ServerOptions options = Options();
  options.registry = &registry;
  web::Server broken(options);
  const web::Response r = broken.Handle(MakeGet("/m"));
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(r.body.find("<p id=\"message\">form &lt;broken&gt;</p>"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("<a href=\"/\">Reiniciar</a>"), std::string::npos);
  EXPECT_EQ(broken.SessionCount(), 0u);
}

TEST_F(WebTest, AddressesFollowWhereTheApplicationIsMounted) {
  web::Request root = MakeGet("/");
  root.app_path = "/painel";
  EXPECT_NE(server().Handle(root).body.find("location.replace(\"/painel/m\")"), std::string::npos);
  web::Request page = MakeGet("/m");
  page.app_path = "/painel";
  const std::string body = server().Handle(page).body;
  for (const char* url : {"/painel/favicon.ico", "/painel/_rt/runtime.js", "/painel/_rt/theme.css"})
    EXPECT_NE(body.find(url), std::string::npos) << url;
}

// ---------------------------------------------------------------------------------------------
// Embedded files and compression

TEST_F(WebTest, FaviconIsTheServerModulesResource) {
  const web::Response r = Get("/favicon.ico");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.content_type, "image/x-icon");
  EXPECT_EQ(r.body, std::string(*rtl::FindResource("favicon.ico")));
}

TEST_F(WebTest, RuntimeFilesAreCompressedWhenTheBrowserAcceptsIt) {
  for (const char* name : {"runtime.js", "theme.css"}) {
    const std::string original(*rtl::FindResource(name));
    const web::Response plain = Get(std::string("/_rt/") + name);
    ASSERT_EQ(plain.status, 200) << name;
    EXPECT_EQ(plain.body, original);
    EXPECT_EQ(Header(plain, "Content-Encoding"), "");

    const web::Response packed = Get(std::string("/_rt/") + name, "deflate, gzip;q=0.8, br");
    ASSERT_EQ(packed.status, 200);
    EXPECT_EQ(Header(packed, "Content-Encoding"), "gzip");
    EXPECT_EQ(Header(packed, "Vary"), "Accept-Encoding");
    EXPECT_LT(packed.body.size(), original.size());
    EXPECT_EQ(Gunzip(packed.body), original);

    EXPECT_EQ(Header(Get(std::string("/_rt/") + name, "gzip;q=0"), "Content-Encoding"), "");
  }
}

TEST_F(WebTest, SmallAndBinaryAnswersAreNotCompressed) {
  const std::string sid = OpenPage();
  web::Request r;
  r.method = "POST";
  r.path = "/m/event";
  r.accept_encoding = "gzip";
  r.body = json{{"sid", sid}, {"seq", 1}, {"comp", "tTick"}, {"event", "timer"}}.dump();
  r.content_length = r.body.size();
  EXPECT_EQ(Header(server().Handle(r), "Content-Encoding"), "");
  EXPECT_EQ(Header(Get("/sound/Ring06.wav", "gzip"), "Content-Encoding"), "");
}

// ---------------------------------------------------------------------------------------------
// Static files: below the application folder only.

class StaticFiles : public WebTest {
 protected:
  StaticFiles() {
    char pattern[] = "/tmp/webtest-XXXXXX";
    root_ = mkdtemp(pattern);
    app_ = root_ / "app";
    fs::create_directories(app_ / "sub");
    Write(app_ / "index.html", "<p>hello</p>");
    Write(app_ / "style.css", "body{}");
    Write(app_ / "notes.txt", "not served");
    Write(app_ / "sub" / "Pic.SVG", "<svg/>");
    Write(root_ / "outside.html", "secret");
    fs::create_symlink(root_ / "outside.html", app_ / "escape.html");
    fs::create_symlink("style.css", app_ / "same.css");
    fs::create_directory_symlink(root_, app_ / "up");
    server_ = std::make_unique<web::Server>(Options((app_ / "lib.so").string()));
  }
  ~StaticFiles() override {
    server_.reset();
    fs::remove_all(root_);
  }
  static void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

  fs::path root_, app_;
};

TEST_F(StaticFiles, ServesKnownTypesBelowTheFolderOnly) {
  struct Case {
    std::string path;
    int status;
    std::string type;
    std::string body;
  };
  const Case cases[] = {
      {"/index.html", 200, "text/html; charset=utf-8", "<p>hello</p>"},
      {"/style.css", 200, "text/css; charset=utf-8", "body{}"},
      {"/sub/Pic.SVG", 200, "image/svg+xml", "<svg/>"},
      {"/same.css", 200, "text/css; charset=utf-8", "body{}"},  // a link that stays inside
      {"/notes.txt", 404, "", ""},                              // a type not served
      {"/lib.so", 404, "", ""},
      {"/missing.png", 404, "", ""},
      {"/sub", 404, "", ""},
      {"/escape.html", 404, "", ""},  // a link out of the folder
      {"/up/outside.html", 404, "", ""},
      {"/../outside.html", 400, "", ""},
      {"/sub/../../outside.html", 400, "", ""},
      {"/sub/./Pic.SVG", 400, "", ""},
      {"//etc/passwd.html", 400, "", ""},
      {"/sub\\..\\index.html", 400, "", ""},
      {std::string("/index.html\0.png", 16), 400, "", ""},
  };
  for (const Case& c : cases) {
    const web::Response r = Get(c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    if (c.status != 200) continue;
    EXPECT_EQ(r.content_type, c.type) << c.path;
    EXPECT_EQ(r.body, c.body) << c.path;
  }
}

TEST_F(WebTest, RingSoundOfTheApplicationFolder) {
  const web::Response r = Get("/sound/Ring06.wav");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.content_type, "audio/wav");
  EXPECT_EQ(r.body.substr(0, 4), "RIFF");
}

}  // namespace
}  // namespace webtest
