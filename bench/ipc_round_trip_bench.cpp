// Round trips of small command answers through the running program: a store
// of N patients (default 10,000) created through patients_create, then
// `bootstrap` and `patients_search` called C times each (default 1,000) on
// one kept-alive connection and on a new connection per call. Prints the
// median and 99th percentile of each, the kept-alive ÷ new-connection ratio,
// and for the searches the server's own `elapsedMs`.
//
// Then headless Chromium calls `bootstrap` 200 times with fetch from the
// program's origin (bench/ipc_browser_fetches.mjs), as the interface does.
//
// Aim: kept-alive median at most the new-connection median; bootstrap median
// under 2 ms, from the browser too. A stall of the reply's body behind the
// client's delayed acknowledgement shows as a kept-alive median near 40 ms.
//
//   build/bench/ipc_round_trip_bench [patients] [calls] [program]

#include <cstdio>
#include <stdio.h>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// The program the process tests start, here the one named on the command line.
namespace {
const char* g_program = QUILLORA_BUILT_BIN;
}
#define QUILLORA_BIN g_program

#include "bench_args.hpp"
#include "bench_http.hpp"
#include "bench_timing.hpp"
#include "running_program.hpp"
#include "temp_dir.hpp"

using vx::app::testing::Running;
using vx::bench::Figures;
using vx::bench::HttpConnection;

namespace {

constexpr const char* kFirstAr[] = {"محمد", "أحمد", "محمود", "مصطفى", "عمر", "علي", "حسن", "يوسف", "سارة", "منى"};
constexpr const char* kFamilyAr[] = {"عبدالرحمن", "السيد", "إبراهيم", "منصور", "فتحي",
                                     "كمال",      "سعيد",  "حجازي",   "ناصر",  "فاروق"};

std::string name_ar_of(int i) { return std::string(kFirstAr[i % 10]) + " " + kFamilyAr[(i / 10) % 10]; }

std::string phone_of(int i) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "010%08d", (i * 7919) % 100000000);
  return buf;
}

// The program's resident set, from /proc.
double rss_mib(pid_t pid) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (!f) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, f)) {
    if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
  }
  std::fclose(f);
  return static_cast<double>(kib) / 1024.0;
}

struct Measured {
  Figures wall;
  Figures server;  // elapsedMs of the answers that carry it
  int reconnects = 0;
};

// Calls `command` `calls` times, on `kept` when given, else on a new
// connection each time.
Measured measure(Running& program, HttpConnection* kept, const std::string& command,
                 const std::function<nlohmann::json(int)>& args, int calls) {
  std::vector<double> wall, server;
  for (int i = 0; i < calls; ++i) {
    const std::string body = args(i).dump();
    const auto t0 = std::chrono::steady_clock::now();
    std::optional<vx::bench::HttpReply> reply;
    if (kept) {
      reply = kept->request("POST", "/ipc/" + command, program.cookie(), body);
    } else {
      HttpConnection fresh(program.port());
      reply = fresh.request("POST", "/ipc/" + command, program.cookie(), body);
    }
    wall.push_back(vx::bench::ms_since(t0));
    if (!reply || reply->status != 200) {
      std::fprintf(stderr, "%s failed: %s\n", command.c_str(), reply ? reply->body.c_str() : "no answer");
      std::exit(1);
    }
    auto answer = nlohmann::json::parse(reply->body, nullptr, false);
    if (answer.is_object() && answer.contains("elapsedMs")) server.push_back(answer["elapsedMs"].get<double>());
  }
  return {vx::bench::figures(wall), vx::bench::figures(server), kept ? kept->reconnects() : 0};
}

}  // namespace

int main(int argc, char** argv) {
  const vx::bench::Args args(argc, argv, "ipc_round_trip_bench [patients] [calls] [program]");
  if (auto stop = args.refused(2)) return *stop;
  const int patients = static_cast<int>(args.number(1, 10000));
  const int calls = static_cast<int>(args.number(2, 1000));
  if (argc > 3) g_program = argv[3];

  vx::app::testing::TempDir root;
  Running program(root.path(), {});
  if (!program.ready()) return std::fprintf(stderr, "the program did not start: %s\n", g_program), 1;
  const auto ok = [](const vx::app::testing::Answer& a, const char* what) {
    if (a.status != 200) std::fprintf(stderr, "%s: %d %s\n", what, a.status, a.text.c_str());
    return a.status == 200;
  };
  if (!ok(program.post("setup_create_org", {{"input", vx::app::testing::clinic_setup_input("عيادة النور", "Al Noor", "97531")}}),
          "setup_create_org") ||
      !ok(program.post("recovery_skip"), "recovery_skip"))
    return 1;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < patients; ++i) {
    const nlohmann::json input = {{"nameAr", name_ar_of(i)}, {"phones", {{{"number", phone_of(i)}}}}};
    if (!ok(program.post("patients_create", {{"input", input}}), "patients_create")) return 1;
  }
  std::printf("program: %s\nstore: %d patients created in %.1f s through patients_create\n", g_program, patients,
              vx::bench::ms_since(t0) / 1000);
  std::printf("resident set, signed in, store filled: %.1f MiB\n", rss_mib(program.pid()));

  const auto none = [](int) { return nlohmann::json::object(); };
  const auto search = [](int i) {
    // Alternates an Arabic name, a file number and a phone fragment.
    switch (i % 3) {
      case 0: return nlohmann::json{{"query", std::string(kFirstAr[i % 10]) + " " + kFamilyAr[(i / 7) % 10]}};
      case 1: return nlohmann::json{{"query", std::to_string(1 + (i * 37) % 10000)}};
      default: return nlohmann::json{{"query", phone_of(i).substr(5, 5)}};
    }
  };
  double kept_bootstrap = 0;
  std::printf("\n%-18s %-14s %9s %9s %9s %11s %11s\n", "command", "connection", "median", "p99", "worst",
              "server med", "reconnects");
  for (const auto& [command, args] : {std::pair{std::string("bootstrap"), std::function<nlohmann::json(int)>(none)},
                                      std::pair{std::string("patients_search"), std::function<nlohmann::json(int)>(search)}}) {
    HttpConnection kept(program.port());
    (void)measure(program, &kept, command, args, 20);  // warm the caches and the statement cache
    const Measured k = measure(program, &kept, command, args, calls);
    const Measured n = measure(program, nullptr, command, args, calls);
    if (command == "bootstrap") kept_bootstrap = k.wall.median;
    for (const auto& [label, m] : {std::pair{"kept alive", k}, std::pair{"new each call", n}}) {
      std::printf("%-18s %-14s %6.2f ms %6.2f ms %6.2f ms %8.2f ms %11d\n", command.c_str(), label, m.wall.median,
                  m.wall.p99, m.wall.worst, m.server.median, m.reconnects);
    }
    const double ratio = k.wall.median / n.wall.median;
    std::printf("%-18s kept ÷ new median %.2f (aim: at most 1): %s\n", command.c_str(), ratio,
                ratio <= 1 ? "met" : "MISSED");
    if (command == "bootstrap") vx::bench::judge("bootstrap kept-alive median", k.wall.median, 2);
  }

  // The browser's own fetches, on the connections it keeps.
  const std::string script = std::string(VX_SOURCE_DIR) + "/bench/ipc_browser_fetches.mjs";
  const std::string line = "node '" + script + "' 'http://127.0.0.1:" + std::to_string(program.port()) + "' '" +
                           program.cookie() + "' 200";
  if (std::FILE* node = ::popen(line.c_str(), "r")) {
    double median = 0, p99 = 0, worst = 0;
    const bool read = std::fscanf(node, "browser %lf %lf %lf", &median, &p99, &worst) == 3;
    ::pclose(node);
    if (read) {
      std::printf("%-18s %-14s %6.2f ms %6.2f ms %6.2f ms  (200 fetches, headless Chromium)\n", "bootstrap",
                  "browser", median, p99, worst);
      std::printf("bootstrap          browser ÷ kept-alive median %.2f\n", median / kept_bootstrap);
      vx::bench::judge("bootstrap browser median", median, 2);
    } else {
      std::printf("bootstrap          browser: no figures (is node with playwright-core in tests/e2e?)\n");
    }
  }
  std::printf("\nresident set after the calls: %.1f MiB\n", rss_mib(program.pid()));
  return 0;
}
