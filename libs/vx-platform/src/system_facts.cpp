/*
 * Gathers the system's name, a browser's version and the amount of memory. The two parsers work on
 * text alone, while the functions after them read the files, run the browser and ask the kernel. A
 * fact that cannot be had becomes an empty optional, or plain "Linux" for the system, so one
 * failure does not spoil the others.
 */
#include "vx/platform/system_facts.hpp"

#include <sys/sysinfo.h>

#include "vx/platform/file_read.hpp"
#include "vx/platform/subprocess.hpp"

namespace vx::platform {

namespace {

// os-release is a few hundred bytes; a larger file is not one.
constexpr std::size_t kMaxOsReleaseBytes = 64 * 1024;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A value as the format writes it: quoted parts with their escapes, and
// unquoted parts where a backslash escapes the next character.
std::string read_value(std::string_view raw) {
  std::string out;
  char quote = 0;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    // Nothing is escaped inside single quotes, so this test comes before the one for the
    // backslash.
    if (quote == '\'') {
      if (c == '\'') {
        quote = 0;
      } else {
        out.push_back(c);
      }
    } else if (c == '\\' && i + 1 < raw.size()) {
      // The skipped-to character loses any special meaning: "a\"b" in double quotes gives a"b. A
      // backslash at the very end has nothing to escape and is kept.
      out.push_back(raw[++i]);
    } else if (quote == '"') {
      if (c == '"') {
        quote = 0;
      } else {
        out.push_back(c);
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (is_blank(c)) {
      break;  // an unquoted value ends at white space
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> os_release_pretty_name(std::string_view text) {
  std::optional<std::string> found;
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    // The rest is cut off before the line is judged, so `continue` still moves on.
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
    constexpr std::string_view kKey = "PRETTY_NAME=";
    if (!line.starts_with(kKey)) continue;
    // A later line replaces an earlier one, as it would in a shell.
    found = read_value(line.substr(kKey.size()));
  }
  // An empty name counts as none, which lets os_text try its next path.
  if (found && found->empty()) return std::nullopt;
  return found;
}

// Returns the first word made of digits with single dots between them: "Mozilla Firefox 128.0.2"
// gives "128.0.2", while "v1.2", "1..2" and "128" do not match.
std::optional<std::string> browser_version_of(std::string_view output) {
  std::size_t i = 0;
  while (i < output.size()) {
    while (i < output.size() && (output[i] == ' ' || output[i] == '\t' || output[i] == '\n' || output[i] == '\r')) ++i;
    std::size_t end = i;
    while (end < output.size() && output[end] != ' ' && output[end] != '\t' && output[end] != '\n' &&
           output[end] != '\r') {
      ++end;
    }
    const std::string_view word = output.substr(i, end - i);
    bool shape = !word.empty() && word.front() != '.' && word.back() != '.' && word.find('.') != std::string_view::npos;
    for (std::size_t k = 0; shape && k < word.size(); ++k) {
      const char c = word[k];
      // word[k - 1] exists here, since a word starting with a dot was ruled out above.
      shape = (c >= '0' && c <= '9') || (c == '.' && word[k - 1] != '.');
    }
    if (shape) return std::string(word);
    i = end;
  }
  return std::nullopt;
}

std::string os_text() {
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    auto text = read_file_text(path, "os-release", kMaxOsReleaseBytes);
    if (!text) continue;
    if (auto name = os_release_pretty_name(*text)) return "Linux " + *name;
  }
  return "Linux";
}

// Runs the browser and waits up to `patience`; a failed start, a time-out or a non-zero exit gives
// none.
std::optional<std::string> browser_version(const std::string& browser, std::chrono::milliseconds patience) {
  auto run = run_capture({browser, "--version"}, patience);
  if (!run || run->timed_out || run->exit_status != 0) return std::nullopt;
  return browser_version_of(run->out);
}

std::optional<std::uint64_t> total_ram_mb() {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return std::nullopt;
  // totalram counts units of mem_unit bytes. Widening first keeps the product in 64 bits; the
  // shift divides by 1048576, so 8589934592 bytes give 8192.
  return (static_cast<std::uint64_t>(info.totalram) * info.mem_unit) >> 20;
}

SystemFacts system_facts(const std::string& browser) {
  return SystemFacts{os_text(), browser_version(browser), total_ram_mb()};
}

}  // namespace vx::platform
