#include "vx/platform/dialogs.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vx/platform/dialog_locale.hpp"
#include "vx/platform/subprocess.hpp"

namespace vx::platform {

namespace {

using nlohmann::ordered_json;

// Scripted answers and the request log are shared files; one process-wide lock
// keeps two dialogs of this process from taking the same queue entry.
std::mutex& script_mutex() {
  static std::mutex m;
  return m;
}

std::string env_text(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

void append_request_log(const std::string& log_path, const DialogRequest& request) {
  ordered_json filters = ordered_json::array();
  for (const DialogFilter& f : request.filters) {
    filters.push_back({{"name", f.name}, {"extensions", f.extensions}});
  }
  ordered_json line = {{"routine", request.routine},
                       {"title", request.title},
                       {"defaultName", request.default_name.empty() ? ordered_json() : ordered_json(request.default_name)},
                       {"filters", filters}};
  const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  const int fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;  // the log is a test aid; a missing one never stops a dialog
  const ssize_t written = ::write(fd, text.data(), text.size());
  (void)written;
  ::close(fd);
}

DialogAnswer answer_from_json(const nlohmann::json& entry) {
  DialogAnswer answer;
  if (entry.is_null()) return answer;
  auto text_of = [](const nlohmann::json& v) { return v.is_string() ? v.get<std::string>() : std::string(); };
  if (entry.is_array()) {
    if (entry.empty()) return answer;
    for (const auto& v : entry) answer.entries.push_back(text_of(v));
  } else {
    answer.entries.push_back(text_of(entry));
  }
  answer.cancelled = false;
  return answer;
}

// Takes the first answer off the queue file and writes the rest back in its
// place. An exhausted queue answers as a cancelled dialog.
std::expected<DialogAnswer, DialogError> scripted_answer(const std::string& queue_path) {
  const int fd = ::open(queue_path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return std::unexpected(DialogError{"dialog script unreadable: " + std::string(std::strerror(errno))});
  ::flock(fd, LOCK_EX);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));

  auto release = [fd] {
    ::flock(fd, LOCK_UN);
    ::close(fd);
  };
  nlohmann::json queue = nlohmann::json::parse(text, nullptr, false);
  if (queue.is_discarded() || !queue.is_array()) {
    release();
    return std::unexpected(DialogError{"dialog script is not a JSON array"});
  }
  if (queue.empty()) {
    release();
    return DialogAnswer{};
  }
  DialogAnswer answer = answer_from_json(queue.front());
  queue.erase(queue.begin());
  const std::string rest = queue.dump();
  // Rewritten in place under the lock, so a reader never sees a partial queue.
  bool ok = ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0;
  if (ok) ok = ::write(fd, rest.data(), rest.size()) == static_cast<ssize_t>(rest.size());
  release();
  if (!ok) return std::unexpected(DialogError{"dialog script could not be updated"});
  return answer;
}

// GTK reads settings.ini from each XDG_CONFIG_DIRS folder, the first one
// last (so it wins among them), and the user's own after them: a folder made
// for one dialog turns its record of recent files off without touching the
// user's configuration or anything else the dialog reads.
constexpr std::string_view kNoRecentFiles = "[Settings]\ngtk-recent-files-enabled=false\ngtk-recent-files-max-age=0\n";

// A private folder holding that settings file, removed with the object.
class DialogSettingsFolder {
 public:
  DialogSettingsFolder() {
    std::string base = env_text("XDG_RUNTIME_DIR");
    if (base.empty() || base.front() != '/') base = env_text("TMPDIR");
    if (base.empty() || base.front() != '/') base = "/tmp";
    std::string name = base + "/quillora-dialog-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) return;
    path_ = name;
    std::error_code ec;
    std::filesystem::create_directory(path_ / "gtk-3.0", ec);
    std::ofstream settings(path_ / "gtk-3.0" / "settings.ini", std::ios::binary);
    settings << kNoRecentFiles;
    ok_ = !ec && settings.flush().good();
  }
  ~DialogSettingsFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  DialogSettingsFolder(const DialogSettingsFolder&) = delete;
  DialogSettingsFolder& operator=(const DialogSettingsFolder&) = delete;

  // The "NAME=value" entries zenity runs with: the folder first among the
  // configuration folders (the system's after it, as they were), and the
  // locale of its own words when a language is given.
  std::vector<std::string> environment(const std::string& language) const {
    std::vector<std::string> out;
    if (ok_) {
      const std::string system = env_text("XDG_CONFIG_DIRS");
      out.push_back("XDG_CONFIG_DIRS=" + path_.string() + ":" + (system.empty() ? std::string("/etc/xdg") : system));
    }
    for (std::string& entry : dialog_locale_environment(language)) out.push_back(std::move(entry));
    return out;
  }

 private:
  std::filesystem::path path_;
  bool ok_ = false;
};

std::vector<std::string> zenity_arguments(const std::string& zenity, const DialogRequest& request) {
  std::vector<std::string> argv = {zenity, "--file-selection", "--title=" + request.title};
  switch (request.kind) {
    case DialogKind::OpenFile: break;
    case DialogKind::OpenFiles:
      argv.push_back("--multiple");
      argv.push_back("--separator=\n");
      break;
    case DialogKind::Folder: argv.push_back("--directory"); break;
    case DialogKind::SaveFile:
      argv.push_back("--save");
      // A file that is there already is replaced only when the user says so.
      argv.push_back("--confirm-overwrite");
      if (!request.default_name.empty()) argv.push_back("--filename=" + request.default_name);
      break;
  }
  for (const DialogFilter& f : request.filters) {
    // GTK matches patterns case-sensitively; the extensions are meant without case.
    std::string patterns;
    for (const std::string& ext : f.extensions) {
      std::string upper = ext;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      patterns += " *." + ext;
      if (upper != ext) patterns += " *." + upper;
    }
    argv.push_back("--file-filter=" + f.name + " |" + patterns);
  }
  return argv;
}

std::expected<DialogAnswer, DialogError> zenity_answer(const DialogRequest& request) {
  const bool display = !env_text("DISPLAY").empty() || !env_text("WAYLAND_DISPLAY").empty();
  const std::string zenity = find_in_path("zenity");
  if (!display) return std::unexpected(DialogError{"no display for a file dialog"});
  if (zenity.empty()) return std::unexpected(DialogError{"zenity is not installed"});
  // A dialog that cannot have its own settings is still shown: the user's
  // file matters more than the desktop's list of recent ones.
  const DialogSettingsFolder settings;
  auto run = run_capture(zenity_arguments(zenity, request), std::nullopt, settings.environment(request.language));
  if (!run) return std::unexpected(DialogError{"zenity could not start: " + run.error().text});
  DialogAnswer answer;
  if (run->exit_status == 1) return answer;  // the user cancelled
  if (run->exit_status != 0) {
    return std::unexpected(DialogError{"zenity failed with status " + std::to_string(run->exit_status)});
  }
  std::string out = run->out;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  std::size_t start = 0;
  while (start <= out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    if (end > start) answer.entries.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  answer.cancelled = answer.entries.empty();
  return answer;
}

}  // namespace

std::expected<DialogAnswer, DialogError> show_dialog(const DialogRequest& request) {
  const std::string log_path = env_text("QUILLORA_DIALOGS_LOG");
  const std::string queue_path = env_text("QUILLORA_DIALOGS");
  if (!log_path.empty() || !queue_path.empty()) {
    std::lock_guard lock(script_mutex());
    if (!log_path.empty()) append_request_log(log_path, request);
    if (!queue_path.empty()) return scripted_answer(queue_path);
  }
  return zenity_answer(request);
}

std::expected<void, DialogError> show_error_message(const std::string& title, const std::string& text) {
  const std::string log_path = env_text("QUILLORA_DIALOGS_LOG");
  const std::string queue_path = env_text("QUILLORA_DIALOGS");
  if (!log_path.empty() || !queue_path.empty()) {
    std::lock_guard lock(script_mutex());
    if (!log_path.empty()) append_request_log(log_path, DialogRequest{"error_message", DialogKind::OpenFile, text, {}, {}});
    if (!queue_path.empty()) return {};
  }
  const std::string zenity = find_in_path("zenity");
  if (zenity.empty()) return std::unexpected(DialogError{"zenity is not installed"});
  auto run = run_capture({zenity, "--error", "--no-markup", "--title=" + title, "--text=" + text});
  if (!run) return std::unexpected(DialogError{"zenity could not start: " + run.error().text});
  return {};
}

}  // namespace vx::platform
