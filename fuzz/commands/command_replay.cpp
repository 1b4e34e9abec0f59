// The command fuzzer: the real program started headless on a fresh data
// folder with a clinic, then, for a fixed time, calls across every command of
// the interface's table, each a recorded valid call (or, for a command none
// was recorded for, one made from its argument keys) replayed with a
// mutation. Every answer is checked against the transport's documented forms;
// at the end it prints the calls made, the program's deaths, the answers
// outside those forms, the `internal` answers and the program's peak memory.
//
//   quillora-command-fuzz --seconds N [--corpus FILE]... [--table FILE] [--seed S] [--out DIR]
//
// Recorded valid calls are JSON lines {"command","args"}: the process tests
// write them when VX_RECORD_CALLS names a file (scripts/fuzz --record).
// Calls are posted one at a time, so dialogs and the session never race.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "running_program.hpp"
#include "vx/test_support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using vx::app::testing::Answer;
using vx::app::testing::Json;
using vx::app::testing::Running;

constexpr const char* kPin = "97531";
// A body past the server's bound is refused by the HTTP layer with 413.
constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;

// Commands left out: they end or restart the program, or change the owner's
// secret or the clinic the fuzzer signs in to, which would stop every later
// call at the session gate rather than test it.
const std::set<std::string> kLeftOut = {
    "app_restart",         "update_install_now",   "auth_sign_out_clinic", "auth_reset_owner_secret",
    "restore_apply",       "join_discard",         "users_set_secret",     "vault_recover",
    "print_job_html",      "print_job_ready",
};

struct Call {
  std::string command;
  Json args;
};

struct Options {
  int seconds = 60;
  std::vector<fs::path> corpora;
  fs::path table;
  std::uint64_t seed = 20261216;
  fs::path out;
};

std::optional<Options> parse_options(int argc, char** argv) {
  Options o;
  const char* source = std::getenv("VX_SOURCE_DIR");
  o.table = fs::path(source != nullptr ? source : ".") / "apps/desktop/ui/src/lib/client/command_table.ts";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--seconds" && has_value) o.seconds = std::atoi(argv[++i]);
    else if (a == "--corpus" && has_value) o.corpora.emplace_back(argv[++i]);
    else if (a == "--table" && has_value) o.table = argv[++i];
    else if (a == "--seed" && has_value) o.seed = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--out" && has_value) o.out = argv[++i];
    else return std::nullopt;
  }
  // The fuzzer works from its temporary folder: paths given are taken from here.
  std::error_code ec;
  if (!o.out.empty()) o.out = fs::absolute(o.out, ec);
  o.table = fs::absolute(o.table, ec);
  for (fs::path& c : o.corpora) c = fs::absolute(c, ec);
  return o;
}

// Each command of the interface's table with its argument keys, in order.
std::map<std::string, std::vector<std::string>> read_command_table(const fs::path& file) {
  std::map<std::string, std::vector<std::string>> out;
  std::ifstream in(file);
  const std::regex entry(R"(^\s+([a-z0-9_]+): \[([^\]]*)\])");
  const std::regex key(R"('([A-Za-z0-9_]+)')");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, entry)) continue;
    std::vector<std::string> keys;
    const std::string list = m[2];
    for (std::sregex_iterator it(list.begin(), list.end(), key), end; it != end; ++it) keys.push_back((*it)[1]);
    out[m[1]] = std::move(keys);
  }
  return out;
}

std::vector<Call> read_corpus(const fs::path& file) {
  std::vector<Call> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    Json j = Json::parse(line, nullptr, false);
    if (!j.is_object() || !j.contains("command") || !j["command"].is_string() || !j["args"].is_object()) continue;
    out.push_back({j["command"], j["args"]});
  }
  return out;
}

double peak_mib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// Gone or a zombie: the program died.
bool program_dead(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const std::size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z';
}

class Fuzzer {
 public:
  Fuzzer(Options options) : o_(std::move(options)), random_(o_.seed) {}

  int run() {
    table_ = read_command_table(o_.table);
    if (table_.empty()) {
      std::fprintf(stderr, "no commands in %s\n", o_.table.c_str());
      return 2;
    }
    for (const fs::path& c : o_.corpora)
      for (Call& call : read_corpus(c))
        if (table_.contains(call.command) && !kLeftOut.contains(call.command)) seeds_[call.command].push_back(call);
    std::size_t recorded_commands = seeds_.size();
    for (const auto& [command, keys] : table_) {
      if (kLeftOut.contains(command)) continue;
      commands_.push_back(command);
      if (!seeds_.contains(command)) seeds_[command].push_back(made_from_keys(command, keys));
    }
    make_files();
    // Relative paths a fuzzed argument names land in the temporary folder.
    if (::chdir(root_.path().c_str()) != 0) return 2;
    if (!start(true)) return 2;

    const auto begin = std::chrono::steady_clock::now();
    const auto end = begin + std::chrono::seconds(o_.seconds);
    while (std::chrono::steady_clock::now() < end) {
      const std::string& command = commands_[pick(commands_.size())];
      auto& seeds = seeds_[command];
      const Call& seed = seeds[pick(seeds.size())];
      one_call(seed);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    peak_ = std::max(peak_, peak_mib(app_->pid()));
    report(seconds, recorded_commands);
    return deaths_ == 0 && nonconforming_ == 0 ? 0 : 1;
  }

 private:
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  bool chance(int percent) { return static_cast<int>(pick(100)) < percent; }

  std::vector<std::string> env() const {
    // The update feed is a closed loopback port: no call leaves the machine.
    return {"QUILLORA_MACHINE_KEY=" + (root_.path() / "machine.key").string(),
            "QUILLORA_DIALOGS=" + (root_.path() / "dialogs.json").string(),
            "QUILLORA_UPDATE_ENDPOINT=http://127.0.0.1:9/latest.json"};
  }

  bool start(bool first) {
    app_.reset();
    app_ = std::make_unique<Running>(root_.path(), env());
    if (!app_->ready()) {
      std::fprintf(stderr, "the program did not start\n");
      return false;
    }
    if (first) {
      const Json setup = vx::app::testing::clinic_setup_input("عيادة", "Clinic", kPin);
      if (app_->post("setup_create_org", {{"input", setup}}).status != 200) return false;
      (void)app_->post("recovery_skip");
    }
    sign_in();
    return true;
  }

  void sign_in() {
    (void)app_->post("auth_unlock", {{"secret", kPin}});
    (void)app_->post("auth_login", {{"username", "owner"}, {"secret", kPin}});
  }

  // Files a dialog may answer with: ordinary ones, empty and random bytes, a
  // FIFO, a folder, a missing path and a path in a missing folder, all inside
  // the temporary folder (a save dialog answers with them too, and the
  // fuzzer may run with rights over system paths).
  void make_files() {
    const fs::path d = root_.path() / "picked";
    fs::create_directories(d / "folder");
    std::ofstream(d / "empty.xlsx");
    std::ofstream(d / "text.csv") << "name,phone\nAmal,01001234567\n\"unclosed\n";
    std::string noise(64 * 1024, '\0');
    for (char& c : noise) c = static_cast<char>(random_());
    std::ofstream(d / "noise.qlbak", std::ios::binary) << noise;
    std::ofstream(d / "noise.qlsync", std::ios::binary) << "VXSYNC\x01" << noise;
    std::ofstream(d / "noise.png", std::ios::binary) << "\x89PNG\r\n\x1a\n" << noise;
    ::mkfifo((d / "pipe.qlbak").c_str(), 0600);
    picks_ = {Json(nullptr),
              (d / "empty.xlsx").string(),
              (d / "text.csv").string(),
              (d / "noise.qlbak").string(),
              (d / "noise.qlsync").string(),
              (d / "noise.png").string(),
              (d / "pipe.qlbak").string(),
              (d / "folder").string(),
              (d / "absent.pdf").string(),
              (d / "absent" / "x.xlsx").string(),
              (d / "out.xlsx").string(),
              (d / "out.pdf").string(),
              Json::array({(d / "noise.png").string(), (d / "text.csv").string()})};
  }

  // A call of `command` from its keys, each value guessed from its name.
  Call made_from_keys(const std::string& command, const std::vector<std::string>& keys) {
    Json args = Json::object();
    for (const std::string& k : keys) args[k] = guess(k);
    return {command, std::move(args)};
  }

  Json guess(const std::string& key) {
    if (key == "id" || key.ends_with("Id")) return ids_.empty() ? Json("00000000-0000-7000-8000-000000000000") : Json(ids_[pick(ids_.size())]);
    if (key.ends_with("Ids")) return Json::array();
    if (key == "secret" || key == "pin") return kPin;
    if (key == "username") return "owner";
    if (key.starts_with("include") || key.starts_with("is") || key == "rtl" || key == "dismissed") return false;
    if (key == "limit" || key == "delta" || key.ends_with("Index") || key.ends_with("Min") || key.ends_with("Ms") ||
        key.ends_with("Pt") || key == "copies" || key == "year" || key == "month")
      return 1;
    if (key == "input" || key == "config" || key == "filter" || key == "page" || key == "action" || key == "doc" ||
        key == "labels" || key == "settings" || key == "mapping" || key == "choices")
      return Json::object();
    if (key.ends_with("s")) return Json::array();
    return "x";
  }

  // Keeps the ids an answer names, so later calls can refer to real rows.
  void harvest(const Json& j, int depth = 0) {
    if (depth > 6 || ids_.size() > 5000) return;
    if (j.is_object()) {
      for (auto it = j.begin(); it != j.end(); ++it) {
        if ((it.key() == "id" || it.key().ends_with("Id")) && it->is_string() && it->get<std::string>().size() == 36)
          ids_.push_back(it->get<std::string>());
        harvest(*it, depth + 1);
      }
    } else if (j.is_array()) {
      for (std::size_t i = 0; i < j.size() && i < 50; ++i) harvest(j[i], depth + 1);
    }
  }

  Json odd_value() {
    switch (pick(16)) {
      case 0: return nullptr;
      case 1: return true;
      case 2: return 2147483648.0;
      case 3: return std::numeric_limits<std::int64_t>::min();
      case 4: return std::numeric_limits<std::uint64_t>::max();
      case 5: return 5e-324;
      case 6: return -1;
      case 7: return 1e308;
      case 8: return std::string(pick(4) == 0 ? 1'000'000 : 70'000, 'a');
      case 9: return "";
      case 10: return " \t\u00a0";
      case 11: return "عيادة' OR 1=1; --";
      case 12: return Json::array({Json::object(), nullptr, "x"});
      case 13: return Json::object({{"x", Json::array()}});
      case 14: return "../../x";
      default: return ids_.empty() ? Json("x") : Json(ids_[pick(ids_.size())]);
    }
  }

  // A raw body that is no plain JSON object of the call.
  std::string odd_body(const Call& c) {
    const std::string valid = c.args.dump();
    switch (pick(6)) {
      case 0: return valid.substr(0, pick(valid.size() + 1));
      case 1: return std::string(300, '[') + std::string(300, ']');
      case 2: return "{\"" + (c.args.empty() ? std::string("a") : c.args.begin().key()) + "\":1," + valid.substr(1);
      case 3: return std::string("{\"x\":\"\xff\xfe\"}");
      case 4: return "[]";
      default: return valid + valid;
    }
  }

  Json mutated(Json args) {
    const int n = 1 + static_cast<int>(pick(3));
    for (int i = 0; i < n; ++i) {
      if (args.is_object() && !args.empty() && chance(60)) {
        auto it = args.begin();
        std::advance(it, static_cast<long>(pick(args.size())));
        if (chance(15)) {
          args.erase(it);
        } else if (it->is_object() && !it->empty() && chance(50)) {
          *it = mutated(*it);
        } else {
          *it = odd_value();
        }
      } else {
        args["extra" + std::to_string(pick(3))] = odd_value();
      }
    }
    return args;
  }

  void script_dialog() {
    std::ofstream(root_.path() / "dialogs.json") << Json::array({picks_[pick(picks_.size())]}).dump();
  }

  // The code of a {code, message} answer; empty for any other.
  static std::string code_of(const Answer& a) {
    if (!a.body.is_object()) return "";
    const auto it = a.body.find("code");
    return it != a.body.end() && it->is_string() ? it->get<std::string>() : "";
  }

  bool conforming(const Answer& a, std::size_t body_bytes) const {
    if (a.status == 413) return body_bytes > kMaxBodyBytes / 2;
    if (a.status == 200) return a.content_type == "application/octet-stream" || !a.body.is_discarded();
    if (a.status == 400) return a.content_type.starts_with("text/plain");
    if (a.status == 422) {
      return a.body.is_object() && a.body.size() == 2 && a.body.contains("code") && a.body["code"].is_string() &&
             a.body.contains("message") && a.body["message"].is_string();
    }
    return false;
  }

  void one_call(const Call& seed) {
    script_dialog();
    std::string body;
    if (chance(8)) body = odd_body(seed);
    else if (chance(25)) body = seed.args.dump();  // the recorded call as it is
    else body = mutated(seed.args).dump(-1, ' ', false, Json::error_handler_t::replace);
    const Answer a = app_->post_text(seed.command, body);
    ++calls_;
    ++per_command_[seed.command];
    if (calls_ % 500 == 0) peak_ = std::max(peak_, peak_mib(app_->pid()));
    if (a.status == 0) {
      if (program_dead(app_->pid())) {
        ++deaths_;
        note("death", seed.command, body, a.text);
        peak_ = std::max(peak_, peak_mib(app_->pid()));
        (void)start(false);
      } else {
        ++nonconforming_;
        note("no answer", seed.command, body, a.text);
      }
      return;
    }
    if (!conforming(a, body.size())) {
      ++nonconforming_;
      note("non-conforming " + std::to_string(a.status), seed.command, body, a.text.substr(0, 300));
    } else if (a.status == 422 && code_of(a) == "internal") {
      ++internal_;
      ++internal_by_command_[seed.command];
      note("internal", seed.command, body, a.text.substr(0, 300));
    }
    if (a.status == 200) harvest(a.body);
    if (code_of(a) == "not_authenticated" || code_of(a) == "locked") sign_in();
  }

  void note(const std::string& kind, const std::string& command, const std::string& body, const std::string& answer) {
    if (o_.out.empty()) return;
    fs::create_directories(o_.out);
    std::ofstream(o_.out / "findings.jsonl", std::ios::app)
        << Json{{"kind", kind}, {"command", command}, {"body", body.substr(0, 4096)}, {"answer", answer}}.dump(
               -1, ' ', false, Json::error_handler_t::replace)
        << "\n";
  }

  void report(double seconds, std::size_t recorded_commands) const {
    std::size_t fewest = std::numeric_limits<std::size_t>::max();
    for (const std::string& c : commands_) {
      auto it = per_command_.find(c);
      fewest = std::min<std::size_t>(fewest, it == per_command_.end() ? 0 : it->second);
    }
    std::printf("duration            %.0f s\n", seconds);
    std::printf("calls               %llu (%.1f a second)\n", static_cast<unsigned long long>(calls_), calls_ / seconds);
    std::printf("commands            %zu fuzzed (%zu with recorded valid calls, %zu left out), fewest calls %zu\n",
                commands_.size(), recorded_commands, kLeftOut.size(), fewest);
    std::printf("deaths              %llu\n", static_cast<unsigned long long>(deaths_));
    std::printf("non-conforming      %llu\n", static_cast<unsigned long long>(nonconforming_));
    std::printf("internal answers    %llu\n", static_cast<unsigned long long>(internal_));
    for (const auto& [command, n] : internal_by_command_) std::printf("  %-32s %zu\n", command.c_str(), n);
    std::printf("peak memory         %.0f MiB (VmHWM)\n", peak_);
  }

  Options o_;
  std::mt19937_64 random_;
  vx::test_support::TempDir root_;
  std::unique_ptr<Running> app_;
  std::map<std::string, std::vector<std::string>> table_;
  std::map<std::string, std::vector<Call>> seeds_;
  std::vector<std::string> commands_;
  std::vector<Json> picks_;
  std::vector<std::string> ids_;
  std::map<std::string, std::size_t> per_command_;
  std::map<std::string, std::size_t> internal_by_command_;
  std::uint64_t calls_ = 0, deaths_ = 0, nonconforming_ = 0, internal_ = 0;
  double peak_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: %s --seconds N [--corpus FILE]... [--table FILE] [--seed S] [--out DIR]\n", argv[0]);
    return 2;
  }
  return Fuzzer(std::move(*options)).run();
}
