// The zenity dialogs: the arguments each kind of request passes, read back
// from a stand-in zenity first on PATH that records them and cancels.

#include "vx/platform/dialogs.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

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
    for (const char* name : {"PATH", "DISPLAY", "QUILLORA_DIALOGS", "QUILLORA_DIALOGS_LOG"}) {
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

}  // namespace
}  // namespace vx::platform
