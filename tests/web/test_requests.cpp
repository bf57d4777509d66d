// What every kind of request is answered with, bad ones included: pages, static files, the
// browser runtime, compression, malformed events.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "WebTest.h"
#include "rtl/Resources.h"
#include "web/Internal.h"

namespace webtest {
namespace {

namespace fs = std::filesystem;

// Inflates a whole gzip body in a single call and reports any zlib failure through test
// expectations rather than throwing.
std::string Gunzip(const std::string& data) {
  z_stream zs{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of a bare
  // zlib stream.
  EXPECT_EQ(inflateInit2(&zs, 15 + 16), Z_OK);
  // The output has room for twenty times the input plus 1 KiB; a body that expands further cannot
  // finish in one call, and the Z_STREAM_END expectation fails.
  std::string out(data.size() * 20 + 1024, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  // With Z_FINISH, Z_STREAM_END comes back only when the whole stream, trailer included, has been
  // decoded into the buffer.
  EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
  // Trims the buffer to the bytes inflate actually produced.
  out.resize(zs.total_out);
  inflateEnd(&zs);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Malformed event requests: a clear status, and the session goes on.

struct BadEventCase {
  // Becomes the test's name suffix through the name generator of the instantiation.
  const char* name;
  std::string body;  // "$SID" stands for a live session's id
  int status;
  bool reaches_session = false;  // it takes its place in the session's order
};

class BadEvent : public WebTest, public ::testing::WithParamInterface<BadEventCase> {};

// Each case gets its own fixture, so a new server and a fresh session with no events yet.
TEST_P(BadEvent, IsRefused) {
  const std::string sid = OpenPage();
  std::string body = GetParam().body;
  // Only the first marker is replaced; 4 is the length of "$SID".
  if (auto at = body.find("$SID"); at != std::string::npos) body.replace(at, 4, sid);
  const web::Response r = PostBody(body);
  EXPECT_EQ(r.status, GetParam().status) << r.body;
  // Even refused events are answered as JSON carrying an "error" key.
  EXPECT_EQ(r.content_type, "application/json; charset=utf-8");
  EXPECT_TRUE(Body(r).contains("error")) << r.body;
  // Whatever came, the session still answers its next event.
  const int next = GetParam().reaches_session ? 2 : 1;
  // The follow-up seq must continue the session's count: a case marked reaches_session has used up
  // 1, so 2 follows; otherwise 1 is still the next. The test application's timer answers with
  // exactly one caption op.
  EXPECT_EQ(OpsOf(Event(sid, next, "tTick"), "caption").size(), 1u);
}

// The last three cases with a session id and valid seq reach the session and are refused there;
// the 100 KiB body is refused by size with 413 before anything is parsed.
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

// A body shorter than its declared length is refused with 400; a whole body whose declared length
// exceeds the cap gets 413, so the declared length alone decides the size check.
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

// Each wrong method gets 405, with an Allow header naming the methods that path takes: POST for
// the event address, GET and HEAD for everything else.
TEST_F(WebTest, WrongMethodsAreRefused) {
  struct Case {
    const char* method;
    const char* path;
    const char* allow;
  };
  const Case cases[] = {
      {"GET", "/m/event", "POST"}, {"HEAD", "/m/event", "POST"},
      {"POST", "/m", "GET, HEAD"}, {"POST", "/sound/Ring06.wav", "GET, HEAD"},
      {"PUT", "/", "GET, HEAD"},
  };
  for (const Case& c : cases) {
    // MakeGet builds the request and the method is overwritten afterwards, so GET itself appears
    // only as a wrong method for the event address.
    web::Request r = MakeGet(c.path);
    r.method = c.method;
    const web::Response answer = server().Handle(r);
    EXPECT_EQ(answer.status, 405) << c.method << " " << c.path;
    EXPECT_EQ(Header(answer, "Allow"), c.allow) << c.method << " " << c.path;
  }
}

// Whatever names no live session and no page: the invalid-session page, with the address in the
// message and the link that starts the application afresh.
TEST_F(WebTest, UnknownAddressesGetTheInvalidSessionPage) {
  struct Case {
    std::string app_path;
    std::string path;
    std::string detail;
  };
  // The detail is the requested path HTML-escaped inside parentheses; in the last case the
  // application is mounted under /painel, and the restart link carries that prefix.
  const Case cases[] = {
      {"", "/m/<old>", "(/m/&lt;old&gt;)"},
      {"", "/painel", "(/painel)"},
      {"", "/xyz", "(/xyz)"},
      {"", "/sound/missing.wav", "(/sound/missing.wav)"},
      {"", "/sound", "(/sound)"},                        // a folder
      {"", "/files/config.ini", "(/files/config.ini)"},  // a type not served
      {"", "/_rt/other.js", "(/_rt/other.js)"},
      {"/painel", "/pianel", "(/pianel)"},
  };
  for (const Case& c : cases) {
    web::Request r = MakeGet(c.path);
    r.app_path = c.app_path;
    const web::Response page = server().Handle(r);
    EXPECT_EQ(page.status, 404) << c.path;
    EXPECT_EQ(page.content_type, "text/html; charset=utf-8") << c.path;
    EXPECT_EQ(Header(page, "Cache-Control"), "no-store") << c.path;
    EXPECT_NE(page.body.find("Sessão inválida de teste. " + c.detail), std::string::npos)
        << page.body;
    EXPECT_NE(page.body.find("<a href=\"" + c.app_path + "/\">Restart application</a>"),
              std::string::npos)
        << page.body;
  }
  // None of these requests may create a session.
  EXPECT_EQ(server().SessionCount(), 0u);
}

TEST_F(WebTest, RequestFailingOutsideASessionGetsTheErrorPage) {
  // A copy of the loaded registry in which one form factory throws; the server below uses it, so
  // opening /m fails while the session is being built.
  web::TRegistry registry = web::LoadedRegistry();
  registry.Forms[false][true] = [](web::TUniGUIApplication&) -> web::TUnimForm* {
    throw std::runtime_error("form <broken>");
  };
  web::ServerOptions options = Options();
  options.registry = &registry;
  web::Server broken(options);
  const web::Response r = broken.Handle(MakeGet("/m"));
  EXPECT_EQ(r.status, 500);
  // The exception text is HTML-escaped into the error page's message paragraph.
  EXPECT_NE(r.body.find("<p id=\"message\">form &lt;broken&gt;</p>"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("<a href=\"/\">Reiniciar</a>"), std::string::npos);
  // The session whose form failed is not kept.
  EXPECT_EQ(broken.SessionCount(), 0u);
}

// With a mount path, the root's redirect and the page's icon, script and style addresses all carry
// the /painel prefix.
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
  // The icon is served byte for byte from the embedded resource of that name.
  EXPECT_EQ(r.body, std::string(*rtl::FindResource("favicon.ico")));
}

TEST_F(WebTest, RuntimeFilesAreCompressedWhenTheBrowserAcceptsIt) {
  for (const char* name : {"runtime.js", "theme.css"}) {
    const std::string original(*rtl::FindResource(name));
    const web::Response plain = Get(std::string("/_rt/") + name);
    ASSERT_EQ(plain.status, 200) << name;
    EXPECT_EQ(plain.body, original);
    EXPECT_EQ(Header(plain, "Content-Encoding"), "");

    // gzip is chosen even though it has a lower weight and deflate and br are also listed, so gzip
    // is the only encoding this server produces.
    const web::Response packed = Get(std::string("/_rt/") + name, "deflate, gzip;q=0.8, br");
    ASSERT_EQ(packed.status, 200);
    EXPECT_EQ(Header(packed, "Content-Encoding"), "gzip");
    EXPECT_EQ(Header(packed, "Vary"), "Accept-Encoding");
    EXPECT_LT(packed.body.size(), original.size());
    // The compressed body must inflate back to exactly the embedded file.
    EXPECT_EQ(Gunzip(packed.body), original);

    // A weight of zero refuses gzip, so the plain form comes back.
    EXPECT_EQ(Header(Get(std::string("/_rt/") + name, "gzip;q=0"), "Content-Encoding"), "");
  }
}

// An event's small JSON answer and the binary sound file stay uncompressed even when gzip is
// accepted.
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
  // mkdtemp fills in the X characters of the pattern in place; the tree has files of served and
  // unserved types inside app, a file above it, and three links: one to the file outside, one
  // relative link to a file inside, and one folder link to the root.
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
    // The application folder is the one holding the library, so app_ is the served folder; setting
    // server_ here keeps server() from building the default one.
    server_ = std::make_unique<web::Server>(Options((app_ / "lib.so").string()));
  }
  // The server is destroyed before its folder is deleted.
  ~StaticFiles() override {
    server_.reset();
    fs::remove_all(root_);
  }
  // The temporary stream writes and closes the file by the end of the statement.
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
  // Links count by where they lead: inside gives 200, outside gives 404. Paths with "..", ".", a
  // double slash, backslashes or an embedded NUL are refused with 400 before any lookup.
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
    // Every 404 here is the same invalid-session page that unknown addresses get.
    if (c.status == 404) {
      EXPECT_NE(r.body.find("Sessão inválida de teste."), std::string::npos) << c.path;
    }
    // Type and body are checked only for files that are served.
    if (c.status != 200) continue;
    EXPECT_EQ(r.content_type, c.type) << c.path;
    EXPECT_EQ(r.body, c.body) << c.path;
  }
}

TEST_F(WebTest, RingSoundOfTheApplicationFolder) {
  const web::Response r = Get("/sound/Ring06.wav");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.content_type, "audio/wav");
  // A WAV file starts with the RIFF marker.
  EXPECT_EQ(r.body.substr(0, 4), "RIFF");
}

// ---------------------------------------------------------------------------------------------
// What a browser may keep, and how it asks whether its copy is still current.

int MaxAge(const web::Response& r) {
  // Reads the digits after "max-age=" with atoi, which stops at the first non-digit; for example
  // "public, max-age=86400" gives 86400. Without the directive, -1 is returned.
  const std::string control = Header(r, "Cache-Control");
  const auto at = control.find("max-age=");
  return at == std::string::npos ? -1 : std::atoi(control.c_str() + at + 8);
}

// Replaces only the first occurrence; the text comes back unchanged when the marker is absent.
std::string Replaced(std::string text, std::string_view marker, const std::string& by) {
  if (const auto at = text.find(marker); at != std::string::npos)
    text.replace(at, marker.size(), by);
  return text;
}

// 2024-05-01 12:00:00 UTC, a Wednesday.
constexpr std::time_t kMayFirstNoon = 1714564800;

class CachedFiles : public StaticFiles {
 protected:
  // Fixes the modification time of style.css so its Last-Modified value is known to the tests.
  CachedFiles() { SetModified(app_ / "style.css", kMayFirstNoon); }
  static void SetModified(const fs::path& path, std::time_t t) {
    // Both access and modification times are set to whole seconds; with flags 0, utimensat follows
    // links.
    const timespec times[2] = {{t, 0}, {t, 0}};
    EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  }
  // Sends a GET carrying the given validators; an empty string leaves that validator out.
  web::Response Conditional(const std::string& path, std::string if_none_match,
                            std::string if_modified_since = {}) {
    web::Request r = MakeGet(path);
    r.if_none_match = std::move(if_none_match);
    r.if_modified_since = std::move(if_modified_since);
    return server().Handle(r);
  }
};

struct ConditionalCase {
  const char* name;
  std::string if_none_match;  // "$TAG" stands for the file's tag
  std::string if_modified_since;
  int status;
};

class KeptCopy : public CachedFiles, public ::testing::WithParamInterface<ConditionalCase> {};

// The unconditional GET supplies the tag and the headers that a 304 must repeat.
TEST_P(KeptCopy, IsAnsweredWithoutTheBodyWhileCurrent) {
  const web::Response full = Get("/style.css");
  ASSERT_EQ(full.status, 200);
  const std::string tag = Header(full, "ETag");
  // Strong means a quoted value with no W/ prefix; a size above 2 rules out an empty pair of
  // quotes.
  ASSERT_TRUE(tag.size() > 2 && tag.starts_with('"') && tag.ends_with('"')) << tag;  // strong
  EXPECT_EQ(Header(full, "Last-Modified"), "Wed, 01 May 2024 12:00:00 GMT");
  EXPECT_GE(MaxAge(full), 86400);

  const ConditionalCase& c = GetParam();
  const web::Response r =
      Conditional("/style.css", Replaced(c.if_none_match, "$TAG", tag), c.if_modified_since);
  EXPECT_EQ(r.status, c.status);
  if (c.status == 200) {
    EXPECT_EQ(r.body, "body{}");
    return;
  }
  // A 304 has no body and no content type, but repeats the validators and Cache-Control of the
  // full answer.
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(r.content_type, "");
  for (const char* kept : {"ETag", "Last-Modified", "Cache-Control"})
    EXPECT_EQ(Header(r, kept), Header(full, kept)) << kept;
}

// A tag is matched weakly, anywhere in a list, or by "*", and an unquoted value never matches. A
// date equal to or later than the file's gives 304, while an earlier or unparsable one is ignored.
// All three HTTP date forms are read, and when a tag is sent, it decides and the date is ignored.
INSTANTIATE_TEST_SUITE_P(
    Validators, KeptCopy,
    ::testing::Values(
        ConditionalCase{"None", "", "", 200}, ConditionalCase{"TagExact", "$TAG", "", 304},
        ConditionalCase{"TagInAList", R"("a,b", W/"c",$TAG)", "", 304},
        ConditionalCase{"Star", "*", "", 304},
        ConditionalCase{"WeakFormOfTheTag", "W/$TAG", "", 304},
        ConditionalCase{"OtherTag", R"("other")", "", 200},
        ConditionalCase{"TagWithoutQuotes", "other", "", 200},
        ConditionalCase{"DateEqual", "", "Wed, 01 May 2024 12:00:00 GMT", 304},
        ConditionalCase{"DateLater", "", "Thu, 02 May 2024 00:00:00 GMT", 304},
        ConditionalCase{"DateEarlier", "", "Wed, 01 May 2024 11:59:59 GMT", 200},
        ConditionalCase{"DateMalformed", "", "yesterday", 200},
        ConditionalCase{"DateWithMoreAfterIt", "", "Wed, 01 May 2024 12:00:00 GMT+1", 200},
        ConditionalCase{"DateOfNoMonth", "", "Wed, 01 Mai 2024 12:00:00 GMT", 200},
        ConditionalCase{"DateInRfc850Form", "", "Wednesday, 01-May-24 12:00:00 GMT", 304},
        ConditionalCase{"DateInAsctimeForm", "", "Wed May  1 12:00:00 2024", 304},
        ConditionalCase{"OtherTagWinsOverEqualDate", R"("other")", "Wed, 01 May 2024 12:00:00 GMT",
                        200},
        ConditionalCase{"TagWinsOverEarlierDate", "$TAG", "Tue, 30 Apr 2024 12:00:00 GMT", 304}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CachedFiles, AChangedFileHasANewTag) {
  const std::string old_tag = Header(Get("/style.css"), "ETag");
  // The new content has the same size and the time moves by only one second, so either change must
  // be enough to change the tag.
  Write(app_ / "style.css", "main{}");  // the same size
  SetModified(app_ / "style.css", kMayFirstNoon + 1);
  const web::Response r = Conditional("/style.css", old_tag);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "main{}");
  EXPECT_NE(Header(r, "ETag"), old_tag);
  EXPECT_EQ(Header(r, "Last-Modified"), "Wed, 01 May 2024 12:00:01 GMT");
  // The old date is now earlier than the file's time, so the full body comes back.
  EXPECT_EQ(Conditional("/style.css", "", "Wed, 01 May 2024 12:00:00 GMT").status, 200);
}

// The gzip form of a file is another body: it has its own tag, and a copy of one form does not
// stand for the other.
TEST_F(WebTest, EmbeddedFilesHaveATagForEachForm) {
  // Each form of a file needs its own tag: sending the plain tag with a gzip request gets the full
  // body, the gzip tag gets 304, and without gzip the plain tag gets 304.
  for (const std::string path : {"/_rt/runtime.js", "/_rt/theme.css", "/favicon.ico"}) {
    const web::Response plain = Get(path);
    const web::Response packed = Get(path, "gzip");
    ASSERT_EQ(plain.status, 200) << path;
    EXPECT_GE(MaxAge(plain), 86400) << path;
    EXPECT_NE(Header(plain, "Last-Modified"), "") << path;
    const std::string plain_tag = Header(plain, "ETag");
    const std::string packed_tag = Header(packed, "ETag");
    ASSERT_TRUE(plain_tag.starts_with('"')) << path << " " << plain_tag;
    // The icon is never compressed, so both requests get the same body and the same tag.
    if (Header(packed, "Content-Encoding") != "gzip") {  // the icon: not compressed
      EXPECT_EQ(packed_tag, plain_tag) << path;
      continue;
    }
    EXPECT_NE(packed_tag, plain_tag) << path;
    web::Request r = MakeGet(path, "gzip");
    r.if_none_match = plain_tag;
    EXPECT_EQ(server().Handle(r).status, 200) << path;
    r.if_none_match = packed_tag;
    const web::Response kept = server().Handle(r);
    EXPECT_EQ(kept.status, 304) << path;
    EXPECT_EQ(Header(kept, "Vary"), "Accept-Encoding") << path;
    // A 304 carries Vary but no Content-Encoding, since it has no body.
    EXPECT_EQ(Header(kept, "Content-Encoding"), "") << path;
    r.accept_encoding.clear();
    r.if_none_match = plain_tag;
    EXPECT_EQ(server().Handle(r).status, 304) << path;
  }
}

// The page names the runtime files with the version of their content: a browser keeps them, and
// a new install's files are new addresses.
TEST_F(WebTest, PageNamesTheRuntimeFilesByTheirVersion) {
  const std::string page = Get("/m").body;
  for (const std::string name : {"runtime.js", "theme.css"}) {
    std::string version = Header(Get("/_rt/" + name), "ETag");
    // The tag without its quotes is the version the page must put in each file's ?v= query.
    version = version.substr(1, version.size() - 2);
    EXPECT_NE(page.find("\"/_rt/" + name + "?v=" + version + "\""), std::string::npos) << name;
  }
}

TEST_F(WebTest, PageAndEventAnswersAreNeverKept) {
  const std::string sid = OpenPage();
  web::Request page = MakeGet("/m");
  // These validators would match any file, yet the page, the root and event answers still come
  // back whole and uncached.
  page.if_none_match = "*";
  page.if_modified_since = "Fri, 01 Jan 2100 00:00:00 GMT";
  web::Request root = page;
  root.path = "/";
  for (const web::Response& r :
       {server().Handle(page), server().Handle(root), Event(sid, 1, "tTick")}) {
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(Header(r, "Cache-Control"), "no-store");
    EXPECT_EQ(Header(r, "ETag"), "");
    EXPECT_EQ(Header(r, "Last-Modified"), "");
  }
}

// HEAD gets GET's status and headers; the web server leaves the body out.
TEST_F(WebTest, HeadIsAnsweredAsGet) {
  // The conditional case gives a 304, and the last two paths give 404s. Bodies are not compared,
  // because leaving out the body is the web server's job.
  struct Case {
    std::string path;
    std::string accept_encoding;
    std::string if_none_match;
  };
  const Case cases[] = {
      {"/", "", ""},
      {"/_rt/runtime.js", "gzip", ""},
      {"/_rt/theme.css", "", ""},
      {"/favicon.ico", "", ""},
      {"/sound/Ring06.wav", "", ""},
      {"/sound/Ring06.wav", "", "*"},
      {"/painel", "", ""},
      {"/m/old", "", ""},
  };
  for (const Case& c : cases) {
    web::Request get = MakeGet(c.path, c.accept_encoding);
    get.if_none_match = c.if_none_match;
    web::Request head = get;
    head.method = "HEAD";
    const web::Response to_get = server().Handle(get);
    const web::Response to_head = server().Handle(head);
    EXPECT_EQ(to_head.status, to_get.status) << c.path;
    EXPECT_EQ(to_head.content_type, to_get.content_type) << c.path;
    EXPECT_EQ(to_head.headers, to_get.headers) << c.path;
  }
}

// A session would cost the form (and in the panel a database attachment) for nothing.
TEST_F(WebTest, HeadOfThePageStartsNoSession) {
  // A HEAD of /m must leave no session and build no form, yet carry the headers a real GET would;
  // the GET that follows creates a session only after the checks above.
  web::Request head = MakeGet("/m", "gzip");
  head.method = "HEAD";
  const web::Response r = server().Handle(head);
  EXPECT_EQ(server().SessionCount(), 0u);
  EXPECT_EQ(testapp::LastForm(), nullptr);
  const web::Response page = Get("/m", "gzip");
  EXPECT_EQ(r.status, page.status);
  EXPECT_EQ(r.content_type, page.content_type);
  for (const char* name : {"Cache-Control", "Vary"})
    EXPECT_EQ(Header(r, name), Header(page, name)) << name;
}

}  // namespace
}  // namespace webtest
