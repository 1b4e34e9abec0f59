// The crash notice, guide and log-folder commands of the real program,
// headless: the crash record as the files the test writes give it, the
// guides of a copy of the program laid out with its resource folder, and the
// opener a recording script stands in for; all before sign-in and locked.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "data_fixture.hpp"
#include "running_program.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;

class CrashHelpProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // A copy of the program with its resource folder beside its bin folder.
    fs::create_directories(program_root() / "bin");
    fs::copy_file(QUILLORA_BIN, program_root() / "bin" / "quillora");
    fs::permissions(program_root() / "bin" / "quillora", fs::perms(0755));
    write_file(help() / "Quillora-Guide-en.pdf", "%PDF en");
    write_file(help() / "Quillora-Guide-ar.pdf", "%PDF ar");
    const fs::path opener = root_.path() / "opener";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" << opened_file().string() << "\"\n";
    fs::permissions(opener, fs::perms(0755));
  }

  fs::path data() const { return root_.path() / "Quillora"; }
  fs::path logs() const { return data() / "logs"; }
  fs::path program_root() const { return root_.path() / "opt"; }
  fs::path help() const { return program_root() / "share" / "quillora" / "Help"; }
  fs::path opened_file() const { return root_.path() / "opened"; }

  std::unique_ptr<Running> start(const std::string& opener = "") {
    auto running = std::make_unique<Running>(
        root_.path(),
        std::vector<std::string>{"QUILLORA_URL_OPENER=" + (opener.empty() ? (root_.path() / "opener").string() : opener)},
        (program_root() / "bin" / "quillora").string());
    EXPECT_TRUE(running->ready());
    return running;
  }

  // What the opener was handed so far, one argument a line; waits for `n`
  // lines, as the opener is not waited for (the limit is a hang guard only).
  std::vector<std::string> opened(std::size_t n) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<std::string> lines;
    while (true) {
      lines.clear();
      std::istringstream in(read_file(opened_file()));
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() >= n || std::chrono::steady_clock::now() > until) return lines;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  TempDir root_;
};

TEST_F(CrashHelpProcess, TheCrashRecordIsAnsweredAsWrittenAndDismissingRemovesItAlone) {
  auto app = start();
  const std::string good = R"({"atMs":1700000000123,"file":"crash-1700000000123.txt","location":"main","message":"panic"})";
  const struct {
    const char* name;
    std::optional<std::string> file;
    bool answered;
  } cases[] = {
      {"no file", std::nullopt, false},
      {"a record", good, true},
      {"white space around it", " \n" + good + "\n\t ", true},
      {"an empty file", "", false},
      {"a character after it", good + "x", false},
      {"a missing key", R"({"atMs":1,"file":"f","location":"l"})", false},
      {"atMs as text", R"({"atMs":"1","file":"f","location":"l","message":"m"})", false},
      {"atMs negative", R"({"atMs":-1,"file":"f","location":"l","message":"m"})", false},
      {"atMs fractional", R"({"atMs":1.5,"file":"f","location":"l","message":"m"})", false},
  };
  for (const auto& c : cases) {
    fs::remove(logs() / "last-crash.json");
    if (c.file) write_file(logs() / "last-crash.json", *c.file);
    const Answer answer = app->post("diag_crash");
    ASSERT_EQ(answer.status, 200) << c.name;
    if (c.answered) {
      EXPECT_EQ(answer.text, good) << c.name;
    } else {
      EXPECT_EQ(answer.text, "null") << c.name;
    }
  }
  write_file(logs() / "last-crash.json", good);
  write_file(logs() / "crash" / "crash-1700000000123.txt", "the note");
  // No gate: locked and signed out alike.
  ASSERT_EQ(app->post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor", kOwnerPin)}}).status, 200);
  ASSERT_EQ(app->post("recovery_skip").status, 200);
  ASSERT_EQ(app->post("auth_lock").status, 200);
  EXPECT_EQ(app->post("diag_crash").text, good);
  EXPECT_EQ(app->post("diag_dismiss_crash").text, "null");
  EXPECT_EQ(app->post("diag_crash").text, "null");
  EXPECT_EQ(app->post("diag_dismiss_crash").text, "null") << "nothing left to remove";
  EXPECT_EQ(read_file(logs() / "crash" / "crash-1700000000123.txt"), "the note");
}

TEST_F(CrashHelpProcess, TheGuideOfTheLanguageAndTheLogFolderGoToTheOpener) {
  auto app = start();
  for (const char* lang : {"en", "ar"}) {
    EXPECT_EQ(app->post("help_open_pdf", {{"lang", lang}}).text, "null") << lang;
  }
  // Two openers, not waited for, may write in either order.
  auto guides = opened(2);
  std::sort(guides.begin(), guides.end());
  EXPECT_EQ(guides, (std::vector<std::string>{(help() / "Quillora-Guide-ar.pdf").string(),
                                              (help() / "Quillora-Guide-en.pdf").string()}));
  for (const char* lang : {"EN", "fr", "en ", ""}) {
    const Answer refused = app->post("help_open_pdf", {{"lang", lang}});
    EXPECT_EQ(refused.code(), "bad_request") << lang;
    EXPECT_EQ(refused.body["message"], "bad_request") << lang;
  }
  EXPECT_EQ(app->post("help_open_pdf", {{"lang", 1}}).status, 400);
  fs::remove(help() / "Quillora-Guide-ar.pdf");
  EXPECT_EQ(app->post("help_open_pdf", {{"lang", "ar"}}).code(), "help_missing");
  fs::remove_all(program_root() / "share");
  EXPECT_EQ(app->post("help_open_pdf", {{"lang", "en"}}).code(), "help_missing");
  // The log folder, made again when it is gone; locked as before sign-in.
  ASSERT_EQ(app->post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor", kOwnerPin)}}).status, 200);
  ASSERT_EQ(app->post("recovery_skip").status, 200);
  ASSERT_EQ(app->post("auth_lock").status, 200);
  fs::remove_all(logs());
  EXPECT_EQ(app->post("diag_open_logs").text, "null");
  EXPECT_TRUE(fs::is_directory(logs()));
  const auto lines = opened(3);
  EXPECT_EQ(lines.size(), 3u) << "nothing started for a missing guide";
  if (lines.size() == 3) { EXPECT_EQ(lines[2], logs().string()); }
}

TEST_F(CrashHelpProcess, AnOpenerThatCannotStartIsInternal) {
  auto app = start((root_.path() / "no-such-opener").string());
  EXPECT_EQ(app->post("help_open_pdf", {{"lang", "en"}}).code(), "internal");
  EXPECT_EQ(app->post("diag_open_logs").code(), "internal");
}

}  // namespace
}  // namespace vx::app
