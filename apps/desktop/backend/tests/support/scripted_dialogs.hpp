#pragma once
// The scripted dialogs of this process for a test's life: answers queued in
// a file under `root`, and the requests the program made, read back from the
// request log. Only one test at a time may own them (they are environment
// settings of the process).

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vx/platform/file_read.hpp"

namespace vx::app::testing {

class ScriptedDialogs {
 public:
  explicit ScriptedDialogs(std::filesystem::path root)
      : queue_(root / "dialogs.json"), log_(root / "dialogs.log") {
    ::setenv("QUILLORA_DIALOGS", queue_.c_str(), 1);
    ::setenv("QUILLORA_DIALOGS_LOG", log_.c_str(), 1);
  }
  ~ScriptedDialogs() {
    ::unsetenv("QUILLORA_DIALOGS");
    ::unsetenv("QUILLORA_DIALOGS_LOG");
  }
  ScriptedDialogs(const ScriptedDialogs&) = delete;
  ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

  // The answers from now on: a JSON array of paths, path arrays and nulls.
  void script(const nlohmann::json& answers) const { std::ofstream(queue_) << answers.dump(); }

  // Every request logged so far, oldest first, with its keys in their order.
  std::vector<nlohmann::ordered_json> requests() const {
    std::vector<nlohmann::ordered_json> lines;
    std::istringstream in(vx::platform::read_file_text(log_, "dialog log", 1 << 20).value_or(""));
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::ordered_json::parse(line));
    return lines;
  }

 private:
  std::filesystem::path queue_, log_;
};

// The scripted dialogs of a started program: the answers in a file under
// `root` and the request log beside it, handed over in its environment.
struct ProgramDialogs {
  std::filesystem::path script, log;
  explicit ProgramDialogs(const std::filesystem::path& root) : script(root / "dialogs.json"), log(root / "dialogs.log") {}
  std::vector<std::string> env() const { return {"QUILLORA_DIALOGS=" + script.string(), "QUILLORA_DIALOGS_LOG=" + log.string()}; }
  // The next dialog answers `chosen`.
  void answer(const std::filesystem::path& chosen) const { std::ofstream(script) << nlohmann::json::array({chosen.string()}).dump(); }
};

}  // namespace vx::app::testing
