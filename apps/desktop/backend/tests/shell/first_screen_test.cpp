// The entry page with its first screen drawn: which screen a start shows
// (as the interface's start-up gate decides), the store's data written into
// the build's marks as HTML text, and the drawn page only for the caller that
// opened the launch address.

#include "shell/first_screen.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "brotli_fixture.hpp"
#include "shell/server.hpp"
#include "test_app.hpp"

namespace vx::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Json = nlohmann::json;

// The build's screens, cut down: each holds its gate, the sign-in its marks
// (U+E000 the clinic, U+E003 the user list).
const std::string kScreens = R"({
  "sign-in": {"ar": "<section data-gate=\"sign-in\"><p>ادخل إلى )" "\xEE\x80\x80" R"(</p><select>)" "\xEE\x80\x83" R"(</select></section>",
              "en": "<section data-gate=\"sign-in\"><p>Sign in to )" "\xEE\x80\x80" R"(</p><select>)" "\xEE\x80\x83" R"(</select></section>"},
  "setup": {"ar": "<section data-gate=\"setup\">إعداد</section>", "en": "<section data-gate=\"setup\">Set up</section>"}
})";
const std::string kRecorder = "window.kept = [];";
const std::string kEntry = "<script type=\"module\" crossorigin src=\"/assets/main-abc.js\"></script>";
const std::string kPage = "<!doctype html>\n<html lang=\"ar\" dir=\"rtl\" translate=\"no\">\n<head>" + kEntry +
                          "</head>\n<body>\n<div id=\"root\"></div>\n</body></html>";

Json bootstrap(Json changes = Json::object()) {
  Json answer = {{"startup", {{"kind", "ready"}}}, {"joinPending", false}, {"setupState", "complete"},
                 {"session", nullptr},              {"language", "ar"},    {"orgNameAr", "عيادة النور"},
                 {"orgNameEn", "Al Noor"}};
  answer.update(changes);
  return answer;
}

const Json kChoices = Json::array({{{"username", "owner"}, {"displayNameAr", "المالك"}, {"displayNameEn", nullptr}},
                                   {{"username", "reception"}, {"displayNameAr", nullptr}, {"displayNameEn", nullptr}}});

TEST(FirstScreenOf, ShowsWhatTheStartUpGateShowsFirst) {
  using Kind = FirstScreen::Kind;
  const struct {
    const char* name;
    Json answer;
    Json choices;
    std::optional<Kind> kind;
  } cases[] = {
      {"set up, nobody signed in", bootstrap(), kChoices, Kind::SignIn},
      {"its recovery sheet pending", bootstrap({{"setupState", "recoveryPending"}}), kChoices, Kind::SignIn},
      {"a new store", bootstrap({{"setupState", "needsSetup"}}), Json::array(), Kind::Setup},
      {"someone signed in", bootstrap({{"session", {{"locked", false}}}}), kChoices, std::nullopt},
      {"a join waiting", bootstrap({{"joinPending", true}}), kChoices, std::nullopt},
      {"a start that needs the recovery code", bootstrap({{"startup", {{"kind", "needsRecoveryCode"}}}}), kChoices,
       std::nullopt},
      {"a failed start", bootstrap({{"startup", {{"kind", "failed"}}}}), kChoices, std::nullopt},
      {"no user to offer", bootstrap(), Json::array(), std::nullopt},
      {"the user list failed", bootstrap(), nullptr, std::nullopt},
      {"a user without a name", bootstrap(), Json::array({{{"username", ""}}}), std::nullopt},
      {"no bootstrap answer", nullptr, kChoices, std::nullopt},
      {"an unknown setup state", bootstrap({{"setupState", "later"}}), kChoices, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<FirstScreen> screen = first_screen_of(c.answer, c.choices);
    ASSERT_EQ(screen.has_value(), c.kind.has_value()) << c.name;
    if (screen) {
      EXPECT_EQ(screen->kind, *c.kind) << c.name;
    }
  }
}

TEST(FirstScreenOf, NamesTheClinicAndTheUsersInThePagesLanguageElseTheOther) {
  const std::optional<FirstScreen> ar = first_screen_of(bootstrap(), kChoices);
  ASSERT_TRUE(ar);
  EXPECT_EQ(ar->language, vx::db::Lang::Ar);
  EXPECT_EQ(ar->clinic, "عيادة النور");
  ASSERT_EQ(ar->choices.size(), 2u);
  EXPECT_EQ(ar->choices[0].name, "المالك");
  EXPECT_EQ(ar->choices[1].name, "");

  const std::optional<FirstScreen> en = first_screen_of(bootstrap({{"language", "en"}, {"orgNameEn", nullptr}}), kChoices);
  ASSERT_TRUE(en);
  EXPECT_EQ(en->language, vx::db::Lang::En);
  EXPECT_EQ(en->clinic, "عيادة النور");
  EXPECT_EQ(en->choices[0].name, "المالك");
}

TEST(PageWithScreen, WritesTheStoresDataAsHtmlTextWithTheRecorderAfter) {
  const DrawnScreens drawn = drawn_screens(kScreens, kRecorder);
  ASSERT_FALSE(drawn.empty());
  FirstScreen screen{FirstScreen::Kind::SignIn, vx::db::Lang::En, "A & <B> \"C\" 'D'",
                     {{"o\"wner", "Dr <Mona>"}, {"reception", ""}}};
  const std::optional<std::string> page = page_with_screen(kPage, drawn, screen);
  ASSERT_TRUE(page);
  EXPECT_THAT(*page, HasSubstr("<html lang=\"en\" dir=\"ltr\" translate=\"no\">"));
  EXPECT_THAT(*page,
              HasSubstr("<div id=\"root\" data-drawn=\"sign-in\"><section data-gate=\"sign-in\"><p>Sign in to A &amp; "
                        "&lt;B&gt; &quot;C&quot; 'D'</p><select><option value=\"o&quot;wner\">Dr &lt;Mona&gt; "
                        "(o&quot;wner)</option><option value=\"reception\">reception</option></select></section></div>"
                        "<script>window.kept = [];</script>"));
  EXPECT_THAT(*page, Not(HasSubstr("\xEE\x80")));

  const std::optional<std::string> setup =
      page_with_screen(kPage, drawn, FirstScreen{FirstScreen::Kind::Setup, vx::db::Lang::Ar, {}, {}});
  ASSERT_TRUE(setup);
  EXPECT_THAT(*setup, HasSubstr("<html lang=\"ar\" dir=\"rtl\""));
  EXPECT_THAT(*setup, HasSubstr("<div id=\"root\" data-drawn=\"setup\"><section data-gate=\"setup\">إعداد</section></div>"));

  EXPECT_FALSE(page_with_screen("<div id=\"root\">x</div>", drawn, screen)) << "a page without an empty root";
}

// A drawn page loads the interface's script once its screen is shown: the
// recorder names it and adds it; a page without a drawn screen runs it from
// right after the root, as it would have from the head.
TEST(PageWithScreen, LeavesTheEntryScriptToTheRecorderOnceMovedAfterTheRoot) {
  const std::string moved = page_with_entry_after_root(kPage);
  EXPECT_THAT(moved, HasSubstr("<head></head>"));
  EXPECT_THAT(moved, HasSubstr("<div id=\"root\"></div>" + kEntry + "\n</body>"));
  EXPECT_EQ(page_with_entry_after_root(moved), moved) << "moved once";
  const std::string bare = "<html><head></head><body><div id=\"root\"></div></body></html>";
  EXPECT_EQ(page_with_entry_after_root(bare), bare) << "a page without an entry script";
  const std::string after = "<html><body><div id=\"root\"></div>" + kEntry + "</body></html>";
  EXPECT_EQ(page_with_entry_after_root(after), after) << "a script after the root stays where it is";

  const DrawnScreens drawn = drawn_screens(kScreens, kRecorder);
  const std::optional<std::string> page =
      page_with_screen(moved, drawn, FirstScreen{FirstScreen::Kind::Setup, vx::db::Lang::Ar, {}, {}});
  ASSERT_TRUE(page);
  EXPECT_THAT(*page, HasSubstr("إعداد</section></div><script data-entry=\"/assets/main-abc.js\">window.kept = [];"
                               "</script>\n</body>"));
  EXPECT_THAT(*page, Not(HasSubstr("<script type=\"module\"")));
}

// The build's page with its two style sheets, and screens that name the
// style they use.
const std::string kSheets =
    "<link rel=\"stylesheet\" crossorigin href=\"/assets/fonts-1.css\">\n"
    "<link rel=\"stylesheet\" crossorigin href=\"/assets/main-2.css\">";
const std::string kStyledPage = "<!doctype html>\n<html lang=\"ar\" dir=\"rtl\" translate=\"no\">\n<head>" + kEntry +
                                "\n" + kSheets + "\n<link rel=\"preload\" as=\"font\" href=\"/f.woff2\" />"
                                "</head>\n<body>\n<div id=\"root\"></div>\n</body></html>";
// The same, moved after the root, one after the other.
const std::string kSheetsMoved =
    "<link rel=\"stylesheet\" crossorigin href=\"/assets/fonts-1.css\">"
    "<link rel=\"stylesheet\" crossorigin href=\"/assets/main-2.css\">";
// The faces' sheet stays a sheet of the head: the style stands in for the
// interface's main sheet alone.
const std::string kFacesSheet = "<link rel=\"stylesheet\" crossorigin href=\"/assets/fonts-1.css\">";
std::string styled_screens(const std::string& style, const Json& styled = Json::array({"/assets/main-2.css"})) {
  Json screens = Json::parse(kScreens);
  screens["style"] = style;
  screens["styled"] = styled;
  return screens.dump();
}

// A drawn page paints with the few rules its screen uses, inline in its
// head; the style sheets come after the root, where a page without a drawn
// screen loads them before its script runs, and which a drawn page leaves to
// the recorder to add before the script.
TEST(PageWithDrawnStyle, PutsTheScreensStyleInTheHeadAndTheSheetsItStandsInForAfterTheRoot) {
  const DrawnScreens styled = drawn_screens(styled_screens(".a{color:red}"), kRecorder);
  const std::string page = page_with_drawn_style(page_with_entry_after_root(kStyledPage), styled);
  EXPECT_THAT(page, HasSubstr("<head>\n" + kFacesSheet + "\n<style>.a{color:red}</style>\n<link rel=\"preload\""));
  const std::string main_sheet = "<link rel=\"stylesheet\" crossorigin href=\"/assets/main-2.css\">";
  EXPECT_THAT(page, HasSubstr("<div id=\"root\"></div>" + main_sheet + kEntry + "\n</body>"));

  const std::optional<std::string> drawn =
      page_with_screen(page, styled, FirstScreen{FirstScreen::Kind::Setup, vx::db::Lang::Ar, {}, {}});
  ASSERT_TRUE(drawn);
  EXPECT_THAT(*drawn, HasSubstr("إعداد</section></div><script data-entry=\"/assets/main-abc.js\" "
                                "data-sheets=\"/assets/main-2.css\">window.kept = [];</script>\n</body>"));
  EXPECT_THAT(*drawn, Not(HasSubstr(main_sheet)));
  EXPECT_EQ(drawn->compare(0, drawn_screen_at(page), page, 0, drawn_screen_at(page)), 0)
      << "the drawn page's head is the plain page's";

  const DrawnScreens both = drawn_screens(styled_screens(".a{}", {"/assets/fonts-1.css", "/assets/main-2.css"}), kRecorder);
  EXPECT_THAT(page_with_drawn_style(page_with_entry_after_root(kStyledPage), both),
              HasSubstr("<div id=\"root\"></div>" + kSheetsMoved + kEntry)) << "both sheets, in their order";

  const std::string moved = page_with_entry_after_root(kStyledPage);
  EXPECT_EQ(page_with_drawn_style(moved, drawn_screens(kScreens, kRecorder)), moved) << "a build without a style";
  EXPECT_EQ(page_with_drawn_style(page_with_entry_after_root(kPage), styled), page_with_entry_after_root(kPage))
      << "a page without the sheets";
  const std::string late = "<html><body><div id=\"root\"></div>" + kSheets + "</body></html>";
  EXPECT_EQ(page_with_drawn_style(late, styled), late) << "sheets after the root stay where they are";
}

TEST(DrawnScreens, AreNothingUnlessTheBuildGaveEveryScreenAndAScriptThatKeepsToItsTag) {
  EXPECT_EQ(drawn_screens(styled_screens(".a{}"), kRecorder).style, ".a{}");
  EXPECT_EQ(drawn_screens(styled_screens(".a{}</style><b>"), kRecorder).style, "") << "a style that ends its element";
  EXPECT_EQ(drawn_screens(styled_screens(".a{}", Json::array()), kRecorder).style, "") << "a style for no sheet";
  EXPECT_FALSE(drawn_screens(styled_screens(".a{}</style><b>"), kRecorder).empty());
  EXPECT_FALSE(drawn_screens(kScreens, kRecorder).empty());
  EXPECT_TRUE(drawn_screens("not json", kRecorder).empty());
  EXPECT_TRUE(drawn_screens(R"({"sign-in": {"ar": "x", "en": "y"}})", kRecorder).empty());
  EXPECT_TRUE(drawn_screens(kScreens, "").empty());
  EXPECT_TRUE(drawn_screens(kScreens, "'</script><b>'").empty());
}

// Answers as the store would, counting the calls.
std::atomic<int> g_calls{0};
std::atomic<bool> g_english{false};
void fake_bootstrap(App&, Invocation& call) {
  ++g_calls;
  call.reply.resolve(bootstrap({{"language", g_english ? "en" : "ar"}}));
}
void fake_choices(App&, Invocation& call) {
  ++g_calls;
  call.reply.resolve(kChoices);
}

// A server on the cut-down build with the two answers above; `before_start`
// sets what a program sets before it serves.
class DrawnPageServer {
 public:
  explicit DrawnPageServer(const std::function<void(Server&)>& before_start = {}, const std::string& page = kPage,
                           const std::string& screens = kScreens)
      : fixture_({{"/index.html", page}, {"/.vite/first_screens.json", screens}, {"/first_input.js", kRecorder}}, {}) {
    g_calls = 0;
    g_english = false;
    app_ = testing::make_app(fixture_.assets());
    if (!app_) return;
    dispatcher_ = std::make_unique<Dispatcher>(
        *app_, std::vector<CommandEntry>{{"bootstrap", CommandMode::Immediate, fake_bootstrap},
                                         {"auth_login_choices", CommandMode::Immediate, fake_choices}});
    server_ = std::make_unique<Server>(*app_, *dispatcher_, fixture_.assets(), 4);
    if (before_start) before_start(*server_);
    if (!server_->bind()) return;
    server_->start();
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
  }
  ~DrawnPageServer() {
    if (server_) server_->open_commands();
  }
  bool ready() const { return client_ != nullptr; }
  httplib::Client& client() { return *client_; }
  // The entry page as the page that opened the launch address gets it.
  httplib::Result launched_page() { return client_->Get("/", {{"Cookie", launch_cookie()}}); }
  std::string launch_cookie() {
    const std::string url = server_->launch_url();
    auto launch = client_->Get(url.substr(url.find("/launch")));
    const std::string cookie = launch ? launch->get_header_value("Set-Cookie") : std::string();
    return cookie.substr(0, cookie.find(';'));
  }
  Server& server() { return *server_; }

 private:
  testing::AssetFixture fixture_;
  std::unique_ptr<App> app_;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::unique_ptr<Server> server_;
  std::unique_ptr<httplib::Client> client_;
};

// The entry page read on a thread of its own while the server holds its
// commands: what goes out first, and once the commands open, the whole page.
// Whatever way the test leaves, the commands open and the reader ends first.
class PageWhileHeld {
 public:
  PageWhileHeld(DrawnPageServer& rig, const std::string& cookie) : rig_(rig) {
    reader_ = std::thread([this, port = rig.server().port(), cookie] {
      httplib::Client client("127.0.0.1", port);
      client.Get("/", {{"Cookie", cookie}}, [&](const char* data, std::size_t size) {
        std::lock_guard lock(mutex_);
        body_.append(data, size);
        if (first_.empty()) first_ = body_;
        arrived_.notify_all();
        return true;
      });
      std::lock_guard lock(mutex_);
      ended_ = true;
      arrived_.notify_all();
    });
  }
  ~PageWhileHeld() { whole(); }
  PageWhileHeld(const PageWhileHeld&) = delete;
  PageWhileHeld& operator=(const PageWhileHeld&) = delete;

  // What the first write of the answer carried; nothing when none came in
  // the patience (a hang guard only).
  std::optional<std::string> first() {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return !first_.empty() || ended_; }) || first_.empty())
      return std::nullopt;
    return first_;
  }
  // Opens the commands and gives the whole page once it has come.
  std::string whole() {
    rig_.server().open_commands();
    if (reader_.joinable()) reader_.join();
    std::lock_guard lock(mutex_);
    return body_;
  }

 private:
  DrawnPageServer& rig_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string body_, first_;
  bool ended_ = false;
  std::thread reader_;
};

TEST(DrawnEntryPage, OnlyTheLaunchedPageGetsTheSignInWithItsUsers) {
  DrawnPageServer rig;
  ASSERT_TRUE(rig.ready());
  auto stranger = rig.client().Get("/");
  ASSERT_TRUE(stranger);
  EXPECT_EQ(stranger->status, 200);
  EXPECT_THAT(stranger->body, HasSubstr("<head>" + kEntry + "</head>"));
  EXPECT_THAT(stranger->body, HasSubstr("<div id=\"root\"></div>"));
  EXPECT_THAT(stranger->body, Not(HasSubstr("reception")));
  EXPECT_EQ(g_calls, 0) << "a caller without the cookie reads nothing of the store";

  auto page = rig.launched_page();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");
  EXPECT_THAT(page->get_header_value("Content-Type"), HasSubstr("text/html"));
  EXPECT_THAT(page->body, HasSubstr("data-drawn=\"sign-in\""));
  EXPECT_THAT(page->body, HasSubstr("ادخل إلى عيادة النور"));
  EXPECT_THAT(page->body, HasSubstr("<option value=\"owner\">المالك (owner)</option><option value=\"reception\">"));
  EXPECT_THAT(page->body, HasSubstr("<script data-entry=\"/assets/main-abc.js\">window.kept = [];</script>"));
  EXPECT_THAT(page->body, Not(HasSubstr(kEntry)));
}

// A new store's wizard needs nothing from the store: its page goes out while
// the store still opens, and commands stay held.
TEST(DrawnEntryPage, ANewStoresWizardGoesOutBeforeTheStoreIsOpen) {
  DrawnPageServer rig([](Server& server) {
    server.set_setup_probe([] { return std::optional<vx::db::Lang>(vx::db::Lang::En); });
    server.hold_commands();
  });
  ASSERT_TRUE(rig.ready());
  auto page = rig.launched_page();
  ASSERT_TRUE(page);
  EXPECT_THAT(page->body, HasSubstr("<html lang=\"en\" dir=\"ltr\""));
  EXPECT_THAT(page->body, HasSubstr("data-drawn=\"setup\"><section data-gate=\"setup\">Set up</section>"));
  EXPECT_EQ(g_calls, 0);
}

// While an existing store opens, the page's head goes out at once (its
// script, style sheets and fonts are fetched meanwhile) and the rest once
// the store says what comes first: the drawn sign-in, or in a language other
// than the page's own the plain page, whose head would be another.
TEST(DrawnEntryPage, TheHeadGoesOutWhileTheStoreOpensAndTheScreenAfter) {
  for (const bool english : {false, true}) {
    DrawnPageServer rig([](Server& server) { server.hold_commands(); });
    ASSERT_TRUE(rig.ready());
    g_english = english;
    PageWhileHeld page(rig, rig.launch_cookie());
    const std::optional<std::string> head = page.first();
    ASSERT_TRUE(head) << "no head while the store opens";
    const std::string& head_text = *head;
    EXPECT_THAT(head_text, HasSubstr("<html lang=\"ar\""));
    EXPECT_THAT(head_text, Not(HasSubstr("id=\"root\"")));
    EXPECT_THAT(head_text, Not(HasSubstr(kEntry))) << "the script waits for what the page shows";
    EXPECT_EQ(g_calls, 0) << "nothing asked of the store before it is open";
    const std::string body = page.whole();
    EXPECT_THAT(body, ::testing::StartsWith(head_text));
    if (english) {
      EXPECT_THAT(body, HasSubstr("<div id=\"root\"></div>" + kEntry));
      EXPECT_THAT(body, Not(HasSubstr("reception")));
    } else {
      EXPECT_THAT(body, HasSubstr("<div id=\"root\" data-drawn=\"sign-in\">"));
      EXPECT_THAT(body, HasSubstr("<option value=\"reception\">reception</option>"));
      EXPECT_THAT(body, HasSubstr("<script data-entry=\"/assets/main-abc.js\">"));
      EXPECT_THAT(body, Not(HasSubstr(kEntry)));
    }
    EXPECT_THAT(body, ::testing::EndsWith("</body></html>"));
  }
}

// With the build's style, the head that goes out while the store opens
// holds it in place of the sheet it stands in for, which then comes with the
// rest: after the drawn screen to the recorder, else before the plain page's
// script. The faces' sheet stays in the head.
TEST(DrawnEntryPage, TheHeadCarriesTheScreensStyleAndTheRestTheSheets) {
  for (const bool english : {false, true}) {
    DrawnPageServer rig([](Server& server) { server.hold_commands(); }, kStyledPage, styled_screens(".a{color:red}"));
    ASSERT_TRUE(rig.ready());
    g_english = english;
    // The commands open once the head has gone out while the store opens.
    PageWhileHeld page(rig, rig.launch_cookie());
    ASSERT_TRUE(page.first()) << "no head while the store opens";
    const std::string body = page.whole();
    const std::size_t root = body.find("<div id=\"root\"");
    ASSERT_NE(root, std::string::npos);
    EXPECT_THAT(body.substr(0, root), HasSubstr(kFacesSheet + "\n<style>.a{color:red}</style>"));
    EXPECT_THAT(body.substr(0, root), Not(HasSubstr("main-2.css")));
    if (english) {
      EXPECT_THAT(body.substr(root),
                  HasSubstr("<div id=\"root\"></div><link rel=\"stylesheet\" crossorigin href=\"/assets/main-2.css\">" + kEntry));
    } else {
      EXPECT_THAT(body.substr(root), HasSubstr("data-sheets=\"/assets/main-2.css\""));
      EXPECT_THAT(body.substr(root), Not(HasSubstr("stylesheet")));
    }
  }
}

}  // namespace
}  // namespace vx::app
