/*
 * Scans the arguments once into an action, a headless flag and the first refused word, touching
 * nothing else.
 */
#include "lifecycle/command_line.hpp"

namespace vx::app {

CommandLine read_command_line(int argc, const char* const* argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i] != nullptr ? argv[i] : "";
    // Help and version end the scan at once: `--bogus --help` gives Help, although `refused` still
    // holds `--bogus`.
    if (word == "--help" || word == "-h") {
      line.action = CommandLine::Action::Help;
      return line;
    }
    if (word == "--version") {
      line.action = CommandLine::Action::Version;
      return line;
    }
    if (word == "--headless") {
      line.headless = true;
    } else if (word.size() > 1 && word.front() == '-' && line.action == CommandLine::Action::Run) {
      // Keep reading: a later --help still wins over an earlier mistake.
      line.action = CommandLine::Action::Refuse;
      // Later unknown switches don't replace this one, because the test above needs the action
      // still to be Run. A lone "-" or an empty word passes.
      line.refused = std::string(word);
    }
  }
  return line;
}

std::string_view usage_text() {
  return "Usage: quillora [--headless] [--help] [--version]\n"
         "\n"
         "Starts the Quillora clinic program on this computer's clinic data folder.\n"
         "\n"
         "  --headless  serve the interface on the loopback address without opening a window\n"
         "  --help      show this text and exit\n"
         "  --version   print \"Quillora\" and the program's version and exit\n";
}

}  // namespace vx::app
