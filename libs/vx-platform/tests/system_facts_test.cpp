/*
 * Feeds fixed texts to the parsers os_release_pretty_name and browser_version_of, and checks
 * os_text, browser_version and total_ram_mb against the running system. The browser test starts
 * shell scripts as child processes and the memory test reads /proc/meminfo, so a Linux host is
 * needed. The tests share no state and can run in any order.
 */
#include "vx/platform/system_facts.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "vx/test_support/temp_dir.hpp"

namespace vx::platform {
namespace {

// Backslash escapes are undone in double-quoted and unquoted values but stay in single-quoted
// ones; the last of two assignments wins, and an empty value counts as none.
TEST(SystemFacts, ReadsPrettyNameAsOsReleaseWritesIt) {
  const struct {
    const char* text;
    std::optional<std::string> name;
  } cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Fedora Linux 40 (Workstation Edition)'\n", "Fedora Linux 40 (Workstation Edition)"},
      {"PRETTY_NAME=\"Say \\\"hi\\\" \\\\ \\$HOME \\`x\\`\"\n", "Say \"hi\" \\ $HOME `x`"},
      {"PRETTY_NAME='no \\escapes'\n", "no \\escapes"},
      {"PRETTY_NAME=Alpine\n", "Alpine"},
      {"PRETTY_NAME=Unquoted\\ with\\ escapes\r\n", "Unquoted with escapes"},
      {"  PRETTY_NAME=\"indented\"\n# PRETTY_NAME=\"a comment\"\n", "indented"},
      {"PRETTY_NAME=\"first\"\nPRETTY_NAME=\"last\"", "last"},
      {"NAME=Debian\nID=debian\n", std::nullopt},
      {"PRETTY_NAME=\"\"\n", std::nullopt},
      {"XPRETTY_NAME=\"other\"\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(os_release_pretty_name(c.text), c.name) << c.text;
  // This machine has one.
  EXPECT_TRUE(os_text().starts_with("Linux")) << os_text();
}

// A version is a whole word of digit groups joined by single dots: "12" has no dot, "1..2" an
// empty group and "v1.2" a letter.
TEST(SystemFacts, ReadsTheDottedVersionOfABrowser) {
  const struct {
    const char* output;
    std::optional<std::string> version;
  } cases[] = {
      {"Chromium 156.0.8078.149 built on Debian GNU/Linux 12 (bookworm)\n", "156.0.8078.149"},
      {"Chromium 120.0.6099.224 \n", "120.0.6099.224"},
      {"Google Chrome 126.0.6478.126 unknown\n", "126.0.6478.126"},
      {"Chromium 12 built on\n", std::nullopt},
      {"Chromium .1. 1..2 v1.2\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(browser_version_of(c.output), c.version) << c.output;
}

TEST(SystemFacts, ABrowserThatHangsGivesNoVersionInTimeAndLeavesNoChild) {
  vx::test_support::TempDir dir;
  const auto program = dir.path() / "slow-browser";
  // The temporary stream closes at the end of the statement; Linux refuses to execute a file still
  // open for writing.
  std::ofstream(program) << "#!/bin/sh\nsleep 60\necho 'Chromium 1.2.3'\n";
  std::filesystem::permissions(program, std::filesystem::perms(0755));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(browser_version(program.string()), std::nullopt);
  // Given up well before the browser would have answered, however loaded the machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(40));
  // -1 means no child at all; 0 would be one still running, a pid one that ended unreaped.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a child is left";
  const auto quick = dir.path() / "quick-browser";
  std::ofstream(quick) << "#!/bin/sh\necho 'Chromium 156.0.8078.149 built on test'\n";
  std::filesystem::permissions(quick, std::filesystem::perms(0755));
  EXPECT_EQ(browser_version(quick.string()), "156.0.8078.149");
  EXPECT_EQ(browser_version((dir.path() / "none").string()), std::nullopt);
}

TEST(SystemFacts, MemoryIsMemTotalInMebibytes) {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kib = 0;
  while (meminfo >> key) {
    if (key == "MemTotal:") {
      meminfo >> kib;
      break;
    }
    // Drops the rest of the line, so the next read starts at a key.
    meminfo.ignore(1 << 10, '\n');
  }
  ASSERT_GT(kib, 0u);
  // The shift rounds down: 16303428 KiB gives 15921.
  EXPECT_EQ(total_ram_mb(), kib >> 10);
}

}  // namespace
}  // namespace vx::platform
