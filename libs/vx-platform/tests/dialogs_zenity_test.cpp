// The zenity dialogs: the arguments each kind of request passes and the
// environment it runs with, read back
// from a stand-in zenity first on PATH that records them and cancels.

#include "vx/platform/dialogs.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "vx/platform/subprocess.hpp"
#include "vx/test_support/temp_dir.hpp"

namespace vx::platform {
namespace {

namespace fs = std::filesystem;

class ZenityDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path zenity = dir_.path() / "zenity";
    std::ofstream(zenity) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << args_file().string()
                          << "\"\nexit 1\n";
    fs::permissions(zenity, fs::perms(0755));
    for (const char* name :
         {"PATH", "DISPLAY", "QUILLORA_DIALOGS", "QUILLORA_DIALOGS_LOG", "XDG_CONFIG_DIRS", "LANGUAGE", "LANG",
          "LC_ALL", "LC_MESSAGES"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v != nullptr ? std::optional<std::string>(v) : std::nullopt);
    }
    ::setenv("PATH", (dir_.path().string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "")).c_str(), 1);
    ::setenv("DISPLAY", ":99", 1);
    ::unsetenv("QUILLORA_DIALOGS");
    ::unsetenv("QUILLORA_DIALOGS_LOG");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  fs::path args_file() const { return dir_.path() / "args"; }

  // The arguments zenity got for `request`, after the program's own path.
  std::vector<std::string> arguments_of(const DialogRequest& request) {
    fs::remove(args_file());
    auto answer = show_dialog(request);
    EXPECT_TRUE(answer && answer->cancelled);
    std::ifstream in(args_file());
    std::vector<std::string> args;
    for (std::string line; std::getline(in, line);) args.push_back(line);
    return args;
  }

  vx::test_support::TempDir dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(ZenityDialogs, OnlyASaveAsksBeforeReplacingAFile) {
  DialogRequest save{.routine = "ask_save_path",
                     .kind = DialogKind::SaveFile,
                     .title = "Save the report",
                     .default_name = "quillora-diagnostic-report.json",
                     .filters = {{"Diagnostic report", {"json"}}}};
  EXPECT_EQ(arguments_of(save),
            (std::vector<std::string>{"--file-selection", "--title=Save the report", "--save", "--confirm-overwrite",
                                      "--filename=quillora-diagnostic-report.json",
                                      "--file-filter=Diagnostic report | *.json *.JSON"}));
  for (DialogKind kind : {DialogKind::OpenFile, DialogKind::OpenFiles, DialogKind::Folder}) {
    const auto args = arguments_of({.routine = "ask", .kind = kind, .title = "Pick", .default_name = {}, .filters = {}});
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(std::count(args.begin(), args.end(), "--confirm-overwrite"), 0);
    EXPECT_EQ(std::count(args.begin(), args.end(), "--save"), 0);
  }
}

// zenity runs with a settings folder of its own first among the configuration
// folders, which turns GTK's record of recent files off, and gone once the
// dialog has answered; the system's folders follow as they were, and the
// dialog's own words take the language asked for.
TEST_F(ZenityDialogs, TheDialogRecordsNoRecentFileAndSpeaksTheLanguageAsked) {
  const fs::path seen = dir_.path() / "seen";
  std::ofstream(dir_.path() / "zenity") << "#!/bin/sh\n"
                                        << "first=${XDG_CONFIG_DIRS%%:*}\n"
                                        << "{ printf '%s\\n' \"$first\" \"${XDG_CONFIG_DIRS#*:}\" \"$LANGUAGE\"; "
                                        << "cat \"$first/gtk-3.0/settings.ini\"; } > \"" << seen.string() << "\"\n"
                                        << "exit 1\n";
  const struct {
    const char* system_dirs;  // XDG_CONFIG_DIRS before, null when unset
    const char* language;
    const char* rest;
  } cases[] = {{nullptr, "ar", "/etc/xdg"}, {"/opt/kiosk/xdg:/etc/xdg", "en", "/opt/kiosk/xdg:/etc/xdg"}};
  for (const auto& c : cases) {
    if (c.system_dirs) {
      ::setenv("XDG_CONFIG_DIRS", c.system_dirs, 1);
    } else {
      ::unsetenv("XDG_CONFIG_DIRS");
    }
    DialogRequest save{.routine = "ask_save_path",
                       .kind = DialogKind::SaveFile,
                       .title = "Save the receipt",
                       .default_name = "receipt-R-0042.pdf",
                       .filters = {},
                       .language = c.language};
    auto answer = show_dialog(save);
    ASSERT_TRUE(answer && answer->cancelled);
    std::ifstream in(seen);
    std::string folder, rest, language;
    std::getline(in, folder);
    std::getline(in, rest);
    std::getline(in, language);
    const std::string settings((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(folder.find("/quillora-dialog-") != std::string::npos) << folder;
    EXPECT_EQ(rest, c.rest);
    EXPECT_EQ(language, c.language);
    EXPECT_EQ(settings, "[Settings]\ngtk-recent-files-enabled=false\ngtk-recent-files-max-age=0\n");
    EXPECT_FALSE(fs::exists(folder)) << "the dialog's settings outlived it";
    // The process's own environment is as it was.
    EXPECT_EQ(std::getenv("XDG_CONFIG_DIRS") ? std::string(std::getenv("XDG_CONFIG_DIRS")) : std::string("<unset>"),
              c.system_dirs ? c.system_dirs : "<unset>");
  }
}

// On a computer whose session names no locale, or only "C" (where gettext
// ignores LANGUAGE), the dialog's buttons still come in the interface's
// language: the stand-in asks GTK's own catalogue for its Cancel button
// under the environment the dialog runs with.
TEST_F(ZenityDialogs, TheButtonsSpeakTheInterfacesLanguageUnderACLocale) {
  if (find_in_path("gettext").empty() || !fs::exists("/usr/share/locale/ar/LC_MESSAGES/gtk30.mo"))
    GTEST_SKIP() << "gettext and GTK's Arabic catalogue are needed";
  const fs::path seen = dir_.path() / "seen";
  // GTK takes its words as UTF-8 whatever the locale's character set is.
  std::ofstream(dir_.path() / "zenity") << "#!/bin/sh\nOUTPUT_CHARSET=UTF-8 gettext -d gtk30 _Cancel > \""
                                        << seen.string() << "\"\nexit 1\n";
  const struct {
    const char* lang;  // LANG before, null when unset
    const char* language;
    const char* cancel;
  } cases[] = {{nullptr, "ar", "\u0623_\u0644\u063a\u0650"}, {"C", "ar", "\u0623_\u0644\u063a\u0650"},
               {"C", "en", "_Cancel"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lang ? c.lang : "<unset>") + " " + c.language);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    if (c.lang) {
      ::setenv("LANG", c.lang, 1);
    } else {
      ::unsetenv("LANG");
    }
    auto answer = show_dialog({.routine = "ask_open_path",
                               .kind = DialogKind::OpenFile,
                               .title = "Open",
                               .default_name = {},
                               .filters = {},
                               .language = c.language});
    ASSERT_TRUE(answer && answer->cancelled);
    std::ifstream in(seen);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(said, c.cancel);
  }
}

}  // namespace
}  // namespace vx::platform
