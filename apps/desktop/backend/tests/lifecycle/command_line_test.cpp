// The program's switches: read before anything opens, so --help and a
// mistyped switch leave no clinic folder behind.

#include <gtest/gtest.h>

#include "data_fixture.hpp"
#include "lifecycle/command_line.hpp"
#include "program.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using Action = CommandLine::Action;

TEST(CommandLine, ReadsTheSwitchesAndLeavesOtherWordsAlone) {
  struct Case {
    std::vector<const char*> words;
    Action action;
    bool headless;
    std::string refused;
  };
  // The first of --help and --version decides, so "--version --help" gives Version. Either one
  // outranks an unknown switch, which is still recorded: "--bogus --help" gives Help with
  // "--bogus" in refused. Of several unknown switches the first is kept, and a lone "-" counts as
  // an ordinary word.
  const std::vector<Case> cases = {
      {{}, Action::Run, false, ""},
      {{"--headless"}, Action::Run, true, ""},
      {{"some-file.txt"}, Action::Run, false, ""},
      {{"--help"}, Action::Help, false, ""},
      {{"-h"}, Action::Help, false, ""},
      {{"--headless", "--help"}, Action::Help, true, ""},
      {{"--verbose"}, Action::Refuse, false, "--verbose"},
      {{"--bogus", "--help"}, Action::Help, false, "--bogus"},
      {{"-x", "--also"}, Action::Refuse, false, "-x"},
      {{"-"}, Action::Run, false, ""},
      {{"--version"}, Action::Version, false, ""},
      {{"--headless", "--version", "--help"}, Action::Version, true, ""},
      {{"--bogus", "--version"}, Action::Version, false, "--bogus"},
  };
  for (const Case& c : cases) {
    // The program's name takes the first place, as in a real argv, so a case without words still
    // passes a count of 1.
    std::vector<const char*> argv = {"quillora"};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    const CommandLine line = read_command_line(static_cast<int>(argv.size()), argv.data());
    const std::string shown = c.words.empty() ? "<none>" : c.words.front();
    EXPECT_EQ(line.action, c.action) << shown;
    EXPECT_EQ(line.headless, c.headless) << shown;
    EXPECT_EQ(line.refused, c.refused) << shown;
  }
}

TEST(CommandLineProcess, HelpAnswersAndExitsWithoutOpeningAFolder) {
  DataFolder folder;
  Program program(folder.root(), {"--help"});
  ASSERT_TRUE(program.started());
  EXPECT_EQ(program.next_line(), std::string("Usage: quillora [--headless] [--help] [--version]"));
  EXPECT_EQ(program.wait_exit(), 0);
  // The program was given this folder's root, so an absent data folder shows it stopped before
  // creating one.
  EXPECT_FALSE(std::filesystem::exists(folder.data()));
}

TEST(CommandLineProcess, VersionPrintsItAloneAndTouchesNothing) {
  DataFolder folder;
  Program program(folder.root(), {"--version"});
  ASSERT_TRUE(program.started());
  EXPECT_EQ(program.next_line(), std::string("Quillora 1.0.0-rc.2"));
  // No further line: a script can take the first line as the whole output.
  EXPECT_EQ(program.next_line(), std::nullopt);
  EXPECT_EQ(program.wait_exit(), 0);
  EXPECT_FALSE(std::filesystem::exists(folder.data()));
}

TEST(CommandLineProcess, AnUnknownSwitchExitsWithTwoAndNothingOnStandardOutput) {
  DataFolder folder;
  Program program(folder.root(), {"--data-folder=/tmp/x"});
  ASSERT_TRUE(program.started());
  // Standard output stays empty, so a caller reading it cannot mistake a refusal for an answer;
  // the exit code tells them apart.
  EXPECT_EQ(program.next_line(), std::nullopt);
  EXPECT_EQ(program.wait_exit(), kExitUsage);
  EXPECT_FALSE(std::filesystem::exists(folder.data()));
}

}  // namespace
}  // namespace vx::app
