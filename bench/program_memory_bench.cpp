// The resident memory of the running program after a long mixed load from
// 16 clients at once (creations, searches, reads, bad and nested bodies), RSS
// read from /proc before, during and after. Two rounds of [calls] calls each
// (default 20,000): the first with the whole mix, the second with the
// creations replaced by reads. The creations grow the store, and its page
// cache keeps the new pages (up to its bound), so the RSS of the first round
// climbs with the store, whose size is printed beside it. In the second the
// store stays as it is: RSS that still climbs there is retention. The aim:
// the RSS after the second round under 1.1 times the RSS at its first
// checkpoint.
//
//   program_memory_bench [calls]

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_args.hpp"
#include "bench_timing.hpp"
#include "running_program.hpp"
#include "temp_dir.hpp"

namespace {

using vx::app::testing::Json;
using vx::app::testing::Running;

// One line of /proc/<pid>/status in MiB ("VmRSS", "VmHWM").
double status_mib(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  }
  return -1;
}

// The MiB of the files under `folder` (the store, its log, the program's own files).
double folder_mib(const std::filesystem::path& folder) {
  std::error_code ec;
  std::uintmax_t bytes = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec)) bytes += it->file_size(ec);
  }
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// The i-th call of the mix; without `creating`, a creation becomes a read.
void one_call(Running& app, int i, const std::vector<std::string>& ids, bool creating) {
  switch (i % 8) {
    case 0: {
      if (!creating) {
        (void)app.post("patients_get", {{"id", ids[static_cast<std::size_t>(i) % ids.size()]}});
        break;
      }
      const std::string name = "Patient " + std::to_string(i) + " " + std::string(static_cast<std::size_t>(i % 40), 'q');
      (void)app.post("patients_create", {{"input", {{"nameEn", name}, {"phones", Json::array()}}}});
      break;
    }
    case 1: (void)app.post("patients_search", {{"query", "patient " + std::to_string(i % 97)}}); break;
    case 2: (void)app.post("patients_get", {{"id", ids[static_cast<std::size_t>(i) % ids.size()]}}); break;
    case 3: (void)app.post("bootstrap"); break;
    case 4: (void)app.post("categories_list"); break;
    case 5: (void)app.post_text("patients_create", R"({"input":)" + std::string(200, '[') + std::string(200, ']') + "}"); break;
    case 6: (void)app.post_text("invoice_create_draft", "{oops"); break;
    default: (void)app.post("patients_search", {{"query", "01001234"}}); break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const vx::bench::Args args(argc, argv, "program_memory_bench [calls]     (default: 20000)");
  if (auto stop = args.refused()) return *stop;
  const int calls = static_cast<int>(args.number(1, 20'000));
  if (calls < 4) return std::fprintf(stderr, "calls must be at least 4\n"), 2;
  constexpr int kClients = 16;
  vx::app::testing::TempDir root;
  Running app(root.path(), {});
  if (!app.ready()) {
    std::fprintf(stderr, "the program did not start\n");
    return 1;
  }
  if (app.post("setup_create_org", {{"input", vx::app::testing::clinic_setup_input("عيادة", "Clinic", "97531")}})
          .status != 200 ||
      app.post("recovery_skip").status != 200) {
    std::fprintf(stderr, "setup failed\n");
    return 1;
  }
  std::vector<std::string> ids;
  for (int i = 0; i < 20; ++i) {
    auto a = app.post("patients_create", {{"input", {{"nameEn", "Seed " + std::to_string(i)}, {"phones", Json::array()}}}});
    if (a.status == 200) ids.push_back(a.body.at("id"));
  }
  if (ids.empty()) return 1;

  std::printf("calls %d a round, clients %d\n", calls, kClients);
  std::printf("at rest             RSS %8.1f MiB  files %6.1f MiB\n", status_mib(app.pid(), "VmRSS"),
              folder_mib(root.path()));
  // One round of `calls` calls; the RSS at its first checkpoint.
  auto round = [&](bool creating) {
    const auto t0 = std::chrono::steady_clock::now();
    std::atomic<int> next{0};
    const int checkpoint = calls / 4;
    std::atomic<int> reported{0};
    std::atomic<double> first_checkpoint_mib{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back([&] {
        for (int i; (i = next.fetch_add(1)) < calls;) {
          one_call(app, i, ids, creating);
          if (checkpoint > 0 && (i + 1) % checkpoint == 0) {
            const int n = reported.fetch_add(1);
            if (n >= 3) continue;
            const double rss = status_mib(app.pid(), "VmRSS");
            if (n == 0) first_checkpoint_mib = rss;
            std::printf("after ~%6d calls  RSS %8.1f MiB  files %6.1f MiB\n", i + 1, rss, folder_mib(root.path()));
          }
        }
      });
    }
    for (std::thread& t : clients) t.join();
    std::printf("after %6d calls   RSS %8.1f MiB  files %6.1f MiB  peak %8.1f MiB  %.1f s\n", calls,
                status_mib(app.pid(), "VmRSS"), folder_mib(root.path()), status_mib(app.pid(), "VmHWM"),
                vx::bench::ms_since(t0) / 1000);
    return first_checkpoint_mib.load();
  };
  std::printf("round 1, the whole mix:\n");
  const double growing = round(true);
  std::printf("  RSS after the round / at its first checkpoint %.2f x (the store grew meanwhile)\n",
              status_mib(app.pid(), "VmRSS") / growing);
  std::printf("round 2, creations replaced by reads:\n");
  const double steady = round(false);
  vx::bench::judge("RSS after round 2 / RSS at its first checkpoint", status_mib(app.pid(), "VmRSS") / steady, 1.1,
                   "x");
  return 0;
}
