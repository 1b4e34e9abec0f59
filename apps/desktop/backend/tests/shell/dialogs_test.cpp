/*
 * Drives the dialog requests without a desktop: answers come from a JSON array in the file named
 * by QUILLORA_DIALOGS, and requests leave one JSON line each in the file named by
 * QUILLORA_DIALOGS_LOG. A test writes the answers with script(), asks through run(), which waits
 * for the callback and returns its result, then checks that result or the lines read by logged().
 * Answers are used up in order, so the asks must follow the order of the script.
 */
#include "shell/dialogs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>

#include "temp_dir.hpp"
#include "state/app_state.hpp"
#include "state/session.hpp"
#include "test_app.hpp"
#include "vx/platform/file_read.hpp"

namespace vx::app {
namespace {

using testing::TempDir;
using PathResult = std::expected<std::optional<std::filesystem::path>, AppError>;
using PathsResult = std::expected<std::vector<std::filesystem::path>, AppError>;

// The two variables belong to the whole process, so TearDown() removes them lest a later test in
// it use this one's files.
class DialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = testing::make_app();
    ASSERT_NE(app_, nullptr);
    queue_ = dir_.path() / "dialogs.json";
    log_ = dir_.path() / "dialogs.log";
    ::setenv("QUILLORA_DIALOGS", queue_.c_str(), 1);
    ::setenv("QUILLORA_DIALOGS_LOG", log_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("QUILLORA_DIALOGS");
    ::unsetenv("QUILLORA_DIALOGS_LOG");
  }

  // Replaces the whole file, and the temporary stream closes at the end of the statement, so the
  // text is written out before the next ask. The tests that call this in a loop count on a
  // rewritten file starting a new queue.
  void script(const std::string& json) { std::ofstream(queue_) << json; }

  // A log that cannot be read counts as no lines. The ordered JSON type keeps the keys as they
  // were written, which the comparison of a whole dumped line needs.
  std::vector<nlohmann::ordered_json> logged() const {
    std::vector<nlohmann::ordered_json> lines;
    std::istringstream in(vx::platform::read_file_text(log_, "dialog log", 1 << 20).value_or(""));
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::ordered_json::parse(line));
    return lines;
  }

  // The promise is shared with the callback, so an answer that arrives after the wait has given up
  // still finds it alive. Result has to be a std::expected with an AppError, as a timeout is
  // returned as one.
  template <class Result, class Ask>
  Result run(Ask ask) {
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    ask([promise](Result r) { promise->set_value(std::move(r)); });
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {  // a hang guard only
      return std::unexpected(AppError::internal("no answer"));
    }
    return future.get();
  }

  PathResult open_logo() {
    return run<PathResult>([&](auto done) { ask_open_path(*app_, "Logo", dialog_filters::kLogoImages, done); });
  }

  TempDir dir_;
  std::filesystem::path queue_, log_;
  std::unique_ptr<App> app_;
};

TEST_F(DialogsTest, AnswersComeFromTheQueueInOrder) {
  script(R"(["/home/u/logo.png", null, ["/a/1.jpg", "/a/2.png", "/a/3.tif"], "/backups"])");
  PathResult first = open_logo();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->value(), "/home/u/logo.png");

  // A null entry is a cancelled dialog: a successful result that holds no path, not an error.
  PathResult cancelled = open_logo();
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_FALSE(cancelled->has_value());

  PathsResult three = run<PathsResult>([&](auto done) { ask_open_paths(*app_, "Attach", done); });
  ASSERT_TRUE(three.has_value());
  EXPECT_EQ(*three, (std::vector<std::filesystem::path>{"/a/1.jpg", "/a/2.png", "/a/3.tif"}));

  PathResult folder = run<PathResult>([&](auto done) { ask_folder_path(*app_, "Folder", done); });
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(folder->value(), "/backups");

  // An exhausted queue answers as a cancelled dialog.
  PathsResult none = run<PathsResult>([&](auto done) { ask_image_paths(*app_, "Images", done); });
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST_F(DialogsTest, AnEntryThatIsNotAPathIsAnInternalError) {
  // In the last entry one bad item spoils the whole list: "/ok.png" is not handed on by itself.
  for (const char* entry : {"42", R"("relative/name.png")", R"("")", R"(["/ok.png", {"uri": "content://x"}])"}) {
    script(std::string("[") + entry + "]");
    PathsResult r = run<PathsResult>([&](auto done) { ask_open_paths(*app_, "Attach", done); });
    ASSERT_FALSE(r.has_value()) << entry;
    EXPECT_EQ(app_error_code(r.error()), "internal");
    EXPECT_EQ(app_error_display(r.error()), "not a file path");
  }
}

TEST_F(DialogsTest, AFileUrlIsItsLocalPathAndAnyOtherUrlIsNoPath) {
  // An empty host and localhost both mean this computer. Escapes are decoded as bytes: %20 becomes
  // a space, and %D8%B9 the two UTF-8 bytes of one Arabic letter.
  script(R"(["file:///tmp/my%20report.json", "file://localhost/srv/r.json", "file:///%D8%B9.json"])");
  for (const char* path : {"/tmp/my report.json", "/srv/r.json", "/\xD8\xB9.json"}) {
    PathResult r = run<PathResult>([&](auto done) {
      ask_save_path(*app_, "Save", dialog_filters::kDiagnosticReportName, dialog_filters::kDiagnosticReport, done);
    });
    ASSERT_TRUE(r.has_value()) << path;
    EXPECT_EQ(r->value(), path);
  }
  // Refused in turn: another scheme, another host, an escape cut short, a zero byte that would end
  // the path early in C calls, and a path that is not absolute.
  for (const char* entry : {"https://example.com/r.json", "file://server/share/r.json", "file:///r%2", "file:///a%00b",
                            "file:relative.json"}) {
    script(std::string("[\"") + entry + "\"]");
    PathResult r = run<PathResult>([&](auto done) {
      ask_save_path(*app_, "Save", dialog_filters::kDiagnosticReportName, dialog_filters::kDiagnosticReport, done);
    });
    ASSERT_FALSE(r.has_value()) << entry;
    EXPECT_EQ(app_error_display(r.error()), "not a file path") << entry;
  }
}

// Without a store the interface speaks a new clinic's language, Arabic, and so
// do the filters' names.
TEST_F(DialogsTest, EachRequestIsLoggedWithItsFilter) {
  script("[null, null, null, null]");
  open_logo();
  run<PathsResult>([&](auto done) { ask_image_paths(*app_, "Images", done); });
  run<PathsResult>([&](auto done) { ask_open_paths(*app_, "Attach", done); });
  run<PathResult>([&](auto done) {
    ask_save_path(*app_, "Save report", dialog_filters::kDiagnosticReportName, dialog_filters::kDiagnosticReport,
                  done);
  });
  const auto lines = logged();
  ASSERT_EQ(lines.size(), 4u);
  // The whole line is compared, so the order of the fields and the explicit null for a missing
  // default name count too.
  EXPECT_EQ(lines[0].dump(),
            R"({"routine":"ask_open_path","title":"Logo","defaultName":null,)"
            R"("filters":[{"name":"صور","extensions":["png","jpg","jpeg","tif","tiff"]}]})");
  EXPECT_EQ(lines[1]["routine"], "ask_image_paths");
  EXPECT_EQ(lines[1]["filters"][0]["extensions"], nlohmann::ordered_json({"jpg", "jpeg", "png", "tif", "tiff"}));
  EXPECT_EQ(lines[2]["filters"], nlohmann::ordered_json::array());
  EXPECT_EQ(lines[3]["routine"], "ask_save_path");
  EXPECT_EQ(lines[3]["defaultName"], "quillora-diagnostic-report.json");
  EXPECT_EQ(lines[3]["filters"][0], nlohmann::ordered_json({{"name", "تقرير التشخيص"}, {"extensions", {"json"}}}));
}

// The filters are named in the language the interface shows at that moment:
// the signed-in user's own, locked or not, whatever the computer's language.
TEST_F(DialogsTest, TheFilterFollowsTheSignedInUsersLanguage) {
  auto state = std::make_shared<AppState>(dir_.path(), "1.0.0");
  app_->manage(state);
  const struct {
    const char* what;
    std::optional<vx::db::Lang> preferred;
    bool signed_in;
    bool locked;
    const char* name;
  } cases[] = {
      {"signed out: the computer's language", std::nullopt, false, false, "صور"},
      {"a user who prefers English", vx::db::Lang::En, true, false, "Images"},
      {"the same user, locked", vx::db::Lang::En, true, true, "Images"},
      {"a user who prefers Arabic", vx::db::Lang::Ar, true, false, "صور"},
      {"a user with no preference: the computer's", std::nullopt, true, false, "صور"},
  };
  for (const auto& c : cases) {
    // Ends the session of the case before, so its user and lock do not carry over.
    clear_session_user(*state);
    if (c.signed_in) {
      vx::db::User user;
      user.id = "u1";
      user.username = "reception";
      user.preferred_language = c.preferred;
      start_session(*state, std::move(user), std::chrono::steady_clock::now());
      if (c.locked) lock_session(*state);
    }
    // Requests add up in the log, so without this the second case would find two lines where one
    // is expected.
    std::filesystem::remove(log_);
    script("[null]");
    open_logo();
    const auto lines = logged();
    ASSERT_EQ(lines.size(), 1u) << c.what;
    EXPECT_EQ(lines[0]["filters"][0]["name"], c.name) << c.what;
  }
}

// Well-formed JSON of the wrong kind is an error, unlike a queue that has run out, which answers
// as a cancelled dialog.
TEST_F(DialogsTest, AQueueThatIsNotAnArrayIsAnInternalError) {
  script("{\"not\": \"a queue\"}");
  PathResult r = open_logo();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(app_error_code(r.error()), "internal");
}

}  // namespace
}  // namespace vx::app
