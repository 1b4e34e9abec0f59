// The cloud service under many clinics: quillora-cloud processes on one
// PostgreSQL (the tests' own, on a Unix socket), 50 clinics of 3 computers,
// each computer a store of its own that writes a generated clinic's records
// (patients with phones, appointments, visits). Before the timed window each
// computer seals its batches with the sync engine's own push (one batch per
// round of records, the first with the records it started with); in the
// window each computer pushes them in turn through the program's client
// (device-signed) and pulls what the others pushed (the list, then each new
// batch's download), alternating between the processes. The window holds
// only the relay's traffic: the clients' own database work (writing,
// sealing, applying what they pulled) would otherwise take the machine's
// cores from the service, as 150 computers of their own never would. After
// the window every computer runs the sync engine's full cloud exchange until
// it holds what the others pushed. Run once with one process and once with
// two, and printed side by side: pushes and pulls per second, p50 and p99
// per function, the CPU time the clients, the service and PostgreSQL spent
// in the window, the database's size, and the checks at the end: every
// acknowledged batch present exactly once, each clinic's numbers gap-free,
// each clinic's computers converged to the same rows (the sync tests'
// canonical dump), and those rows the same as the clinic's when synced by
// files instead (a fresh computer of the clinic that took a full sync file
// from each of its computers).
//
//   build/bench/cloud_service_bench [--clinics 50] [--devices 3] [--seconds 60] [--rows 5]
//                                   [--patients 50] [--batches 62] [--turn-ms 1000] [--workers 16]
//                                   [--processes 1,2] [--fsync on|off]
//
// --processes runs one window for each number given, in that order; a
// number given more than once (1,2,2,1) is judged over all its windows'
// pushes together.
//
// A computer starts a turn (a push, the list, the downloads) at most once
// every --turn-ms, a clinic's computer saving often; 0 runs them back to
// back, for the service's most. Paced, the aims are the push's p99 (under
// 100 ms, and lower with more processes); back to back, the pushes per
// second (higher with more processes). Each window starts after a
// checkpoint, and the run before it has dropped its database, so no window
// pays for another's writes.
//
// The cluster runs with PostgreSQL's defaults (fsync, synchronous commits,
// full page writes): a commit waits for the disk, as in a deployment.
// --fsync off runs it as the tests' cluster (the disk left out). During the
// window the database's sessions are sampled every 20 ms from
// pg_stat_activity, and the share of each state and wait event is printed:
// where the service's database time goes. Beside them, the share of the
// window in which the machine stalled on its disk: a commit waits for its
// flush, so other programs' writes on the machine move the push's tail.
// And the pushes over 50 ms with the seconds they began in: many clinics'
// slow pushes within a few seconds are a stall of the machine or the
// database, not the service's own time.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <sodium.h>
#include <sqlite3.h>
#include <unistd.h>

#include <fstream>

#include "bench_args.hpp"
#include "bench_clinic.hpp"
#include "bench_store.hpp"
#include "bench_timing.hpp"
#include "client_clinic.hpp"
#include "pg.hpp"
#include "service_process.hpp"
#include "store_dump.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/write_tx.hpp"
#include "vx/platform/http_client.hpp"
#include "vx/platform/random.hpp"
#include "vx/sync/cloud_push.hpp"
#include "vx/sync/cloud_sync_run.hpp"
#include "vx/sync/file.hpp"
#include "vx/test_support/temp_dir.hpp"
#include "vx/test_support/test_postgres.hpp"

using namespace vx::db;

namespace {

constexpr const char* kApiKey = "pk-bench-0123456789abcdef";
constexpr double kSlowPushMs = 50;

struct Options {
  int clinics = 50;
  int devices = 3;
  int seconds = 60;
  int rows = 5;       // patients (each with an appointment and a visit) per computer per exchange
  int patients = 50;  // each computer's records before the run
  int batches = 62;   // batches each computer seals before the window
  int turn_ms = 1000; // a computer's turns start at most this often (0: back to back)
  int workers = 16;
  std::vector<int> processes = {1, 2};
  bool fsync = true;
};

std::int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The client's transport, timing each request by what it called and keeping
// the ids of the batches the service acknowledged.
class TimedTransport final : public vx::platform::Transport {
 public:
  explicit TimedTransport(std::shared_ptr<vx::platform::Transport> inner) : inner_(std::move(inner)) {}

  std::expected<vx::platform::HttpResponse, vx::platform::TransportError> send(
      const vx::platform::HttpRequest& request) override {
    const auto t0 = std::chrono::steady_clock::now();
    auto response = inner_->send(request);
    const double ms = vx::bench::ms_since(t0);
    const std::string what = name_of(request);
    std::string acknowledged;
    if (what == "push" && response && response->status == 200) {
      const auto answer = nlohmann::json::parse(response->body.begin(), response->body.end(), nullptr, false);
      if (answer.is_object() && answer.value("outcome", "") == "accepted") acknowledged = batch_id(request.body);
    }
    std::lock_guard lock(mutex_);
    times_[what].push_back(ms);
    if (what == "push") push_starts_.push_back(t0);
    if (!response || response->status >= 500) ++failures_[what];
    if (!acknowledged.empty()) acknowledged_.push_back(std::move(acknowledged));
    return response;
  }

  std::map<std::string, std::vector<double>> times() {
    std::lock_guard lock(mutex_);
    return times_;
  }
  std::map<std::string, int> failures() {
    std::lock_guard lock(mutex_);
    return failures_;
  }
  std::vector<std::string> acknowledged() {
    std::lock_guard lock(mutex_);
    return acknowledged_;
  }
  // When each push began, in the order of times()'s "push" list.
  std::vector<std::chrono::steady_clock::time_point> push_starts() {
    std::lock_guard lock(mutex_);
    return push_starts_;
  }

 private:
  static std::string name_of(const vx::platform::HttpRequest& request) {
    const auto at = request.url.find("/functions/v1/");
    if (at != std::string::npos) {
      std::string name = request.url.substr(at + 14);
      for (const auto& h : request.headers) {
        if (name == "sync-push" && h.name == "content-type" && h.value == "application/octet-stream") return "push";
      }
      return name;
    }
    if (request.url.find("/__storage/") != std::string::npos) return "storage " + request.method;
    return "other";
  }
  // The push body: 4 bytes of length, then the meta JSON naming the batch.
  static std::string batch_id(const std::vector<std::uint8_t>& body) {
    if (body.size() < 4) return {};
    const std::size_t length = std::size_t{body[0]} << 24 | std::size_t{body[1]} << 16 | std::size_t{body[2]} << 8 | body[3];
    if (body.size() < 4 + length) return {};
    const auto meta = nlohmann::json::parse(body.begin() + 4, body.begin() + 4 + static_cast<std::ptrdiff_t>(length),
                                            nullptr, false);
    return meta.is_object() ? meta.value("id", "") : "";
  }

  std::shared_ptr<vx::platform::Transport> inner_;
  std::mutex mutex_;
  std::map<std::string, std::vector<double>> times_;
  std::map<std::string, int> failures_;
  std::vector<std::string> acknowledged_;
  std::vector<std::chrono::steady_clock::time_point> push_starts_;
};

// A batch as the sync engine sealed it for the relay.
struct SealedBatch {
  vx::sync::BatchMeta meta;
  std::vector<std::uint8_t> bytes;
};

// The relay the sync engine's push seals batches for before the window:
// it keeps each one and accepts it, asked for nothing else.
class SealingRelay final : public vx::sync::Relay {
 public:
  explicit SealingRelay(std::vector<SealedBatch>& out) : out_(out) {}
  vx::sync::RelayResult<vx::sync::PushOutcome> relay_push_batch(const vx::sync::BatchMeta& meta,
                                                                std::span<const std::uint8_t> bytes) const override {
    out_.push_back({meta, {bytes.begin(), bytes.end()}});
    return vx::sync::PushOutcome{vx::sync::PushKind::Accepted, meta.to_seq};
  }
  vx::sync::RelayResult<vx::sync::PullList> relay_list(const vx::sync::VersionVector&) const override { return no(); }
  vx::sync::RelayResult<std::vector<std::uint8_t>> relay_batch_url(const std::string&) const override { return no(); }
  vx::sync::RelayResult<void> relay_upload_snapshot(const vx::sync::SnapshotMeta&,
                                                    std::span<const std::uint8_t>) const override {
    return no();
  }
  vx::sync::RelayResult<std::vector<std::uint8_t>> relay_snapshot_url(const std::string&) const override { return no(); }
  vx::sync::RelayResult<std::uint64_t> relay_prune(std::int64_t) const override { return no(); }
  vx::sync::RelayResult<bool> relay_blob_exists(const std::string&) const override { return no(); }
  vx::sync::RelayResult<void> relay_upload_blob(const std::string&, std::span<const std::uint8_t>) const override {
    return no();
  }
  vx::sync::RelayResult<std::optional<std::vector<std::uint8_t>>> relay_blob_url(const std::string&) const override {
    return no();
  }
  vx::sync::RelayResult<std::optional<vx::sync::OrgKeyAnswer>> relay_fetch_odk() const override { return no(); }
  vx::sync::RelayResult<void> relay_no_value() const override { return {}; }
  vx::sync::RelayResult<vx::sync::DigestPublishOutcome> relay_publish_digest(std::int64_t,
                                                                             std::span<const std::uint8_t, 32>,
                                                                             std::span<const std::uint8_t>) const override {
    return no();
  }
  vx::sync::RelayResult<vx::sync::IssuerClaim> relay_issuer_claim(std::int64_t, bool) const override { return no(); }

 private:
  static std::unexpected<vx::sync::SyncError> no() {
    return std::unexpected(vx::sync::SyncError::refused("only pushes are sealed"));
  }
  std::vector<SealedBatch>& out_;
};

// One computer: its store and its relays (one per process).
struct Computer {
  std::unique_ptr<vx::bench::BenchStore> store;
  std::unique_ptr<Db> db;
  std::vector<std::unique_ptr<vx::cloud::CloudRelay>> relays;
  int number = 0;  // across the run, for distinct file numbers
  int written = 0;
  int failed_runs = 0;
  std::vector<SealedBatch> sealed;  // in the order they are pushed
  std::size_t pushed = 0;
  bool ran_out = false;             // pushed every sealed batch before the window ended
  vx::sync::VersionVector pulled;   // what it listed and downloaded in the window, per origin
};

// `count` patients of computer `c`, each with a phone, an appointment and a visit.
DbResult<void> write_records(Computer& c, int count) {
  return with_write_tx(*c.db, Actor{std::nullopt, WriteSource::Import}, [&](WriteTx& tx) -> DbResult<void> {
    for (int k = 0; k < count; ++k) {
      const int i = c.written++;
      const std::string patient = vx::core::new_uuid7_text();
      const std::int64_t file_number = static_cast<std::int64_t>(c.number) * 1'000'000 + i + 1;
      if (auto w = insert_row(tx, "patients", patient,
                              {{"file_number", file_number},
                               {"name_ar", vx::bench::name_ar_of(i)},
                               {"name_en", vx::bench::name_en_of(i)},
                               {"date_of_birth", std::string("1990-01-01")}});
          !w)
        return w;
      if (auto w = insert_row(tx, "patient_phones", vx::core::new_uuid7_text(),
                              {{"patient_id", patient}, {"e164", vx::bench::phone_of(i)}, {"is_primary", std::int64_t{1}},
                               {"sort", std::int64_t{0}}});
          !w)
        return w;
      const std::int64_t at = 1'800'000'000'000 + static_cast<std::int64_t>(i) * 1'200'000;
      const std::string appointment = vx::core::new_uuid7_text();
      if (auto w = insert_row(tx, "appointments", appointment,
                              {{"kind", std::string("booked")}, {"status", std::string("booked")},
                               {"doctor_id", std::string("doctor-0")}, {"patient_id", patient}, {"start_at", at},
                               {"end_at", at + 1'200'000}, {"duration_min", std::int64_t{20}}});
          !w)
        return w;
      if (auto w = insert_row(tx, "visits", vx::core::new_uuid7_text(),
                              {{"patient_id", patient}, {"appointment_id", appointment},
                               {"visit_date", std::string("2027-01-15")}, {"status", std::string("open")},
                               {"chief_complaint", std::string("ألم في الضرس")}});
          !w)
        return w;
    }
    return {};
  });
}

// Seals `batches` batches of `c`'s own changes with the sync engine's
// push: the first holds what it started with, each next one `rows` more
// patients. Nothing reaches the relay.
bool seal_batches(Computer& c, int batches, int rows) {
  auto keys = vx::sync::load_org_key(*c.db);
  if (!keys) return false;
  const SealingRelay sealing(c.sealed);
  vx::sync::VersionVector heads;
  for (int b = 0; b < batches; ++b) {
    if (b > 0 && !write_records(c, rows)) return false;
    vx::sync::CloudSyncSettings settings;
    settings.run_at_ms = wall_ms();
    vx::sync::SyncReport report;
    auto pushed = vx::sync::cloud_push(*c.db, sealing, vx::sync::OrgKey(keys->odk.data(), vx::core::SEAL_KEY_BYTES),
                                       heads, c.db->device_id(), settings, report);
    if (!pushed) return false;
  }
  return true;
}

// One turn of a computer in the window: its next sealed batch pushed, then
// the list of what the others pushed and each new batch downloaded, every
// call to the next process in turn.
void relay_turn(Computer& c, std::size_t& n, std::atomic<bool>& stop) {
  const auto relay = [&]() -> const vx::cloud::CloudRelay& { return *c.relays[n++ % c.relays.size()]; };
  if (c.pushed == c.sealed.size()) {
    // The window ends with the first computer out of batches: past it the
    // load would no longer be every computer's.
    c.ran_out = true;
    stop = true;
    return;
  }
  const SealedBatch& batch = c.sealed[c.pushed];
  auto outcome = relay().relay_push_batch(batch.meta, batch.bytes);
  if (outcome && outcome->kind == vx::sync::PushKind::Accepted) {
    ++c.pushed;
    c.pulled[batch.meta.origin] = batch.meta.to_seq;
  } else {
    ++c.failed_runs;
  }
  auto list = relay().relay_list(c.pulled);
  if (!list) {
    ++c.failed_runs;
    return;
  }
  for (const vx::sync::BatchMeta& listed : list->batches) {
    if (stop) return;
    if (!relay().relay_batch_url(listed.id)) {
      ++c.failed_runs;
      return;
    }
    auto& at = c.pulled[listed.origin];
    at = std::max(at, listed.to_seq);
  }
}

// One full exchange of `c`; true when it moved something (pushed or applied a batch).
bool exchange(Computer& c, std::size_t process, const std::filesystem::path& blobs) {
  vx::sync::CloudSyncSettings settings;
  settings.run_at_ms = wall_ms();
  auto run = vx::sync::run_cloud_sync(*c.db, blobs, *c.relays[process % c.relays.size()], settings);
  if (!run) {
    ++c.failed_runs;
    std::fprintf(stderr, "a closing exchange failed: %s\n", std::string(run.error().code_text()).c_str());
    return false;
  }
  return run->batches_pushed > 0 || run->batches_applied > 0;
}

// The clinic synced by files: a fresh computer of it imports a full sync
// file from each of `clinic`'s computers; true when every one of them has
// the same rows as it, by the sync engine's own comparison.
bool same_as_by_files(std::vector<Computer>& clinic, const std::string& org, std::span<const std::uint8_t> key,
                      const std::filesystem::path& blobs, const std::filesystem::path& folder) {
  vx::bench::BenchStore store;
  auto twin = store.open([](Connection&) {}, org);
  if (!twin || !vx::bench::add_org_key(*twin, key)) return false;
  std::filesystem::create_directories(store.blobs());
  for (std::size_t d = 0; d < clinic.size(); ++d) {
    const auto file = folder / (org + "-" + std::to_string(d) + ".qlsync");
    auto exported = vx::sync::export_sync_file(*clinic[d].db, blobs, file, vx::sync::ExportFull{}, {});
    if (!exported) {
      std::fprintf(stderr, "export for the file twin: %s\n", std::string(exported.error().code_text()).c_str());
      return false;
    }
    auto imported = vx::sync::import_sync_file(*twin, store.blobs(), file, {});
    std::filesystem::remove(file);
    if (!imported) {
      std::fprintf(stderr, "import by the file twin: %s\n", std::string(imported.error().code_text()).c_str());
      return false;
    }
  }
  const std::string by_files = vx::sync::testing::dump_registry(*twin);
  return std::all_of(clinic.begin(), clinic.end(),
                     [&](Computer& c) { return vx::sync::testing::dump_registry(*c.db) == by_files; });
}

struct Result {
  int processes = 0;
  double seconds = 0;
  std::map<std::string, std::vector<double>> times;
  std::map<std::string, int> failures;
  std::int64_t database_bytes = 0;
  std::int64_t batches = 0;
  std::size_t acknowledged = 0, missing = 0, repeated = 0;
  int clinics_gap_free = 0, clinics_converged = 0, clinics_as_by_files = 0, clinics = 0;
  int failed_runs = 0;
  int ran_out = 0;
  double sealing_seconds = 0;
  double cpu_clients = 0, cpu_service = 0, cpu_database = 0;  // seconds in the window
  // Share of the window in which some task of the machine waited for the
  // disk (the kernel's pressure stall figure); negative when unknown. A
  // commit waits for its flush, so another program's writes show here and
  // in the push's tail.
  double io_stalled = -1;
  // Pushes slower than kSlowPushMs, and the window's seconds they began in:
  // slow pushes of many clinics within a few seconds are a stall of the
  // machine or the database, spread over the window they are the service's.
  int slow_pushes = 0, slow_seconds = 0, slow_in_busiest_second = 0;
  // Sessions of the service's database seen in each state or wait event,
  // over `samples` looks at pg_stat_activity.
  std::map<std::string, std::int64_t> waits;
  std::int64_t samples = 0;
};

// Samples what the database's sessions are doing until `stop`: "active"
// (running), a wait event ("Lock/transactionid", "IO/WALSync", ...), or
// "idle in transaction" (waiting for the service between two statements).
void sample_waits(const std::string& conninfo, const std::string& database, std::atomic<bool>& stop, Result& result) {
  auto conn = vx::cloudsvc::PgConnection::open(conninfo);
  if (!conn) return;
  while (!stop) {
    auto rows = conn->exec(
        "SELECT coalesce(wait_event_type || '/' || wait_event, state) FROM pg_stat_activity "
        "WHERE datname = $1 AND pid <> pg_backend_pid() AND state <> 'idle'",
        {database});
    if (rows) {
      ++result.samples;
      for (int i = 0; i < rows->rows(); ++i) ++result.waits[rows->text(i, 0)];
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// CPU time in clock ticks: this process (the clients), the service's
// processes, and PostgreSQL's (the server this process started, and its
// children: the connections' backends).
struct CpuTicks {
  long long self = 0, services = 0, database = 0;
};

long long ticks_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  const auto end_of_name = line.rfind(')');
  if (end_of_name == std::string::npos) return 0;
  std::istringstream fields(line.substr(end_of_name + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::atoll(field.c_str());
    if (i == 15) {
      stime = std::atoll(field.c_str());
      break;
    }
  }
  return utime + stime;
}

std::vector<pid_t> children_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> out;
  for (pid_t child; in >> child;) out.push_back(child);
  return out;
}

std::string name_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// Microseconds some task of the machine has stalled on I/O since boot.
std::optional<std::int64_t> io_stall_us() {
  std::ifstream in("/proc/pressure/io");
  std::string kind, avg10, avg60, avg300, total;
  if (!(in >> kind >> avg10 >> avg60 >> avg300 >> total) || kind != "some" || !total.starts_with("total=")) {
    return std::nullopt;
  }
  return std::strtoll(total.c_str() + 6, nullptr, 10);
}

CpuTicks cpu_ticks(const std::vector<pid_t>& services) {
  CpuTicks t;
  t.self = ticks_of(::getpid());
  for (pid_t s : services) t.services += ticks_of(s);
  for (pid_t child : children_of(::getpid())) {
    if (name_of(child) != "postgres") continue;
    t.database += ticks_of(child);
    for (pid_t backend : children_of(child)) t.database += ticks_of(backend);
  }
  return t;
}

std::optional<Result> run_once(const Options& o, int processes, vx::test_support::TestPostgres& pg, int round) {
  Result result;
  result.processes = processes;
  result.clinics = o.clinics;
  const std::string database = "bench" + std::to_string(round);
  // The cluster's default leaves commits unwaited: the service's own
  // database waits for each commit's WAL.
  if (!pg.exec("CREATE DATABASE " + database) || !pg.exec("ALTER DATABASE " + database + " SET synchronous_commit = on")) {
    return std::nullopt;
  }
  vx::test_support::TempDir dir;
  std::vector<std::unique_ptr<vx::cloudsvc::testing::Program>> services;
  std::vector<std::string> urls;
  for (int p = 0; p < processes; ++p) {
    const int port = vx::cloudsvc::testing::free_loopback_port();
    const std::string url = "http://127.0.0.1:" + std::to_string(port);
    auto env = vx::cloudsvc::testing::service_env(pg.conninfo(database), kApiKey, port);
    env.push_back("QUILLORA_SERVICE_PUBLIC_URL=" + url);
    env.push_back("QUILLORA_SERVICE_SIGNUP=true");
    env.push_back("QUILLORA_SERVICE_WORKERS=" + std::to_string(o.workers));
    services.push_back(std::make_unique<vx::cloudsvc::testing::Program>(
        std::vector<std::string>{}, env, std::string(), (dir.path() / ("service" + std::to_string(p) + ".log")).string()));
    if (!nlohmann::json::parse(services.back()->line(), nullptr, false).is_object()) {
      std::fprintf(stderr, "service %d did not start\n", p);
      return std::nullopt;
    }
    urls.push_back(url);
  }

  auto timed = std::make_shared<TimedTransport>(
      std::make_shared<vx::platform::CurlTransport>(vx::platform::HttpSessionOptions{}));
  std::vector<std::vector<Computer>> clinics(static_cast<std::size_t>(o.clinics));
  std::vector<std::string> orgs;
  std::vector<std::array<std::uint8_t, 32>> data_keys;
  int number = 0;
  for (int k = 0; k < o.clinics; ++k) {
    const std::string org = vx::core::new_uuid7_text();
    std::array<std::uint8_t, 32> data_key{};
    (void)vx::platform::fill_random(data_key);
    orgs.push_back(org);
    data_keys.push_back(data_key);
    std::vector<std::string> ids;
    for (int d = 0; d < o.devices; ++d) {
      Computer c;
      c.number = number++;
      c.store = std::make_unique<vx::bench::BenchStore>();
      c.db = c.store->open([](Connection&) {}, org);
      if (!c.db || !vx::bench::add_org_key(*c.db, data_key)) return std::nullopt;
      auto doctor = with_write_tx(*c.db, Actor{}, [&](WriteTx& tx) { return vx::bench::write_doctors(tx, 1); });
      if (!doctor || !write_records(c, o.patients)) return std::nullopt;
      ids.push_back(c.db->device_id());
      clinics[static_cast<std::size_t>(k)].push_back(std::move(c));
    }
    auto made = vx::cloudsvc::testing::make_client_clinic(timed, urls, kApiKey,
                                                          "owner" + std::to_string(k) + "@bench.test", org, ids);
    if (!made) {
      std::fprintf(stderr, "clinic %d could not be set up\n", k);
      return std::nullopt;
    }
    for (int d = 0; d < o.devices; ++d) {
      clinics[static_cast<std::size_t>(k)][static_cast<std::size_t>(d)].relays =
          std::move(made->devices[static_cast<std::size_t>(d)].relays);
    }
  }
  const std::filesystem::path blobs = dir.path() / "no-blobs";
  // Sealed on as many threads as the machine has cores, before the window.
  const auto seal_t0 = std::chrono::steady_clock::now();
  {
    std::vector<Computer*> all;
    for (auto& clinic : clinics) {
      for (Computer& c : clinic) all.push_back(&c);
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> sealed{true};
    std::vector<std::thread> sealers;
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t) {
      sealers.emplace_back([&] {
        for (std::size_t i; (i = next++) < all.size();) {
          if (!seal_batches(*all[i], o.batches, o.rows)) sealed = false;
        }
      });
    }
    for (auto& t : sealers) t.join();
    if (!sealed) {
      std::fprintf(stderr, "the batches could not be sealed\n");
      return std::nullopt;
    }
  }
  result.sealing_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - seal_t0).count();
  // Each window starts from the same state of the cluster: what came before
  // (the setup, an earlier run) flushed to disk, so no window takes the
  // checkpoint, and the pages written in full after it, of what preceded it.
  if (!pg.exec("CHECKPOINT")) return std::nullopt;
  std::vector<pid_t> service_pids;
  for (const auto& s : services) service_pids.push_back(s->pid());
  const CpuTicks cpu_before = cpu_ticks(service_pids);
  const std::optional<std::int64_t> stall_before = io_stall_us();
  std::atomic<bool> stop{false};
  std::thread sampler(sample_waits, pg.conninfo(database), database, std::ref(stop), std::ref(result));
  std::vector<std::thread> threads;
  const auto t0 = std::chrono::steady_clock::now();
  const auto setup_times = timed->times();
  for (auto& clinic : clinics) {
    for (Computer& c : clinic) {
      threads.emplace_back([&, &c = c] {
        // Each computer starts at its own moment within the first turn.
        auto next = t0 + std::chrono::milliseconds(o.turn_ms * c.number / std::max(1, number));
        for (std::size_t n = static_cast<std::size_t>(c.number); !stop && !c.ran_out;) {
          std::this_thread::sleep_until(next);
          next += std::chrono::milliseconds(o.turn_ms);
          relay_turn(c, n, stop);
        }
      });
    }
  }
  for (const auto end = t0 + std::chrono::seconds(o.seconds); !stop && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stop = true;
  for (auto& t : threads) t.join();
  sampler.join();
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const CpuTicks cpu_after = cpu_ticks(service_pids);
  if (const std::optional<std::int64_t> stall_after = io_stall_us(); stall_before && stall_after) {
    result.io_stalled = static_cast<double>(*stall_after - *stall_before) / 1e6 / result.seconds;
  }
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  result.cpu_clients = static_cast<double>(cpu_after.self - cpu_before.self) / tick;
  result.cpu_service = static_cast<double>(cpu_after.services - cpu_before.services) / tick;
  result.cpu_database = static_cast<double>(cpu_after.database - cpu_before.database) / tick;
  result.times = timed->times();
  // Leave out the setup's requests.
  for (auto& [what, list] : result.times) {
    auto before = setup_times.find(what);
    if (before != setup_times.end()) list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(before->second.size()));
  }
  if (auto pushes = result.times.find("push"); pushes != result.times.end()) {
    // The window's pushes are the last ones begun.
    const auto starts = timed->push_starts();
    const std::size_t first = starts.size() - std::min(starts.size(), pushes->second.size());
    std::map<long long, int> by_second;
    for (std::size_t i = 0; i < pushes->second.size() && first + i < starts.size(); ++i) {
      if (pushes->second[i] < kSlowPushMs) continue;
      ++result.slow_pushes;
      ++by_second[std::chrono::duration_cast<std::chrono::seconds>(starts[first + i] - t0).count()];
    }
    result.slow_seconds = static_cast<int>(by_second.size());
    for (const auto& [second, n] : by_second) result.slow_in_busiest_second = std::max(result.slow_in_busiest_second, n);
  }
  result.failures = timed->failures();
  for (auto& clinic : clinics) {
    for (Computer& c : clinic) {
      result.failed_runs += c.failed_runs;
      result.ran_out += c.ran_out ? 1 : 0;
    }
  }

  // The last round, a thread per clinic: every computer of a clinic in
  // turn, until one pass moves nothing, with the sync engine's full
  // exchange: it applies what it pulled and pushes what it had not.
  std::vector<std::thread> finishers;
  std::vector<char> converged(clinics.size(), 0), as_by_files(clinics.size(), 0);
  std::atomic<std::size_t> next_clinic{0};
  for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t) {
    finishers.emplace_back([&] {
      for (std::size_t k; (k = next_clinic++) < clinics.size();) {
        auto& clinic = clinics[k];
        // Until a pass moves nothing: after a window back to back a
        // computer is far behind and one run may not bring it level.
        bool moved = true;
        for (int pass = 0; moved && pass < 50; ++pass) {
          moved = false;
          for (Computer& c : clinic) moved = exchange(c, static_cast<std::size_t>(pass), blobs) || moved;
        }
        const std::string first = vx::sync::testing::dump_registry(*clinic[0].db);
        bool same = true;
        for (std::size_t d = 1; d < clinic.size(); ++d) same = same && vx::sync::testing::dump_registry(*clinic[d].db) == first;
        converged[k] = same;
        as_by_files[k] = same_as_by_files(clinic, orgs[k], data_keys[k], blobs, dir.path());
      }
    });
  }
  for (auto& t : finishers) t.join();
  for (std::size_t k = 0; k < clinics.size(); ++k) {
    result.clinics_converged += converged[k];
    result.clinics_as_by_files += as_by_files[k];
  }

  auto conn = vx::cloudsvc::PgConnection::open(pg.conninfo(database));
  if (!conn) return std::nullopt;
  const auto acknowledged = timed->acknowledged();
  result.acknowledged = acknowledged.size();
  auto held = conn->exec("SELECT id, count(*) FROM batches GROUP BY id");
  if (!held) return std::nullopt;
  std::map<std::string, std::int64_t> copies;
  for (int i = 0; i < held->rows(); ++i) copies[held->text(i, 0)] = held->integer(i, 1);
  result.batches = 0;
  for (const auto& [id, n] : copies) result.batches += n;
  for (const std::string& id : acknowledged) {
    auto it = copies.find(id);
    if (it == copies.end()) ++result.missing;
    else if (it->second != 1) ++result.repeated;
  }
  auto seqs = conn->exec("SELECT count(*) = max(seq) - min(seq) + 1 AND min(seq) = 1 FROM batches GROUP BY org_id");
  if (!seqs) return std::nullopt;
  for (int i = 0; i < seqs->rows(); ++i) result.clinics_gap_free += seqs->boolean(i, 0) ? 1 : 0;
  auto size = conn->exec("SELECT pg_database_size(current_database())");
  if (!size) return std::nullopt;
  result.database_bytes = size->integer(0, 0);
  return result;
}

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const char* v = argv[++i];
    if (a == "--clinics") o.clinics = std::atoi(v);
    else if (a == "--devices") o.devices = std::atoi(v);
    else if (a == "--seconds") o.seconds = std::atoi(v);
    else if (a == "--rows") o.rows = std::atoi(v);
    else if (a == "--patients") o.patients = std::atoi(v);
    else if (a == "--batches") o.batches = std::atoi(v);
    else if (a == "--turn-ms") o.turn_ms = std::atoi(v);
    else if (a == "--workers") o.workers = std::atoi(v);
    else if (a == "--fsync" && (std::string(v) == "on" || std::string(v) == "off")) o.fsync = std::string(v) == "on";
    else if (a == "--processes") {
      o.processes.clear();
      for (const char* p = v; *p != '\0';) {
        o.processes.push_back(std::atoi(p));
        while (*p != '\0' && *p != ',') ++p;
        if (*p == ',') ++p;
      }
    } else {
      return std::nullopt;
    }
  }
  if (o.clinics < 1 || o.devices < 2 || o.seconds < 1 || o.rows < 1 || o.batches < 1 || o.turn_ms < 0 || o.processes.empty()) return std::nullopt;
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const vx::bench::Args args(argc, argv,
                             "cloud_service_bench [--clinics N] [--devices N] [--seconds N] [--rows N] [--patients N] "
                             "[--batches N] [--turn-ms N] [--workers N] [--processes 1,2] [--fsync on|off]");
  if (auto stop = args.refused(0)) return *stop;
  const auto options = parse(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: cloud_service_bench [--clinics N] [--devices N] [--seconds N] [--rows N] [--patients N] "
                 "[--batches N] [--turn-ms N] [--workers N] [--processes 1,2] [--fsync on|off]\n");
    return 2;
  }
  // 150 computers in one process would otherwise share SQLite's one lock
  // on its memory statistics, taken on every allocation; computers of
  // their own share nothing. Set before SQLite starts.
  if (sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) != SQLITE_OK) return 1;
  if (sodium_init() < 0 || !vx::platform::http_global_init()) return 1;
  vx::test_support::TestPostgres pg(options->fsync);
  if (!pg.ok()) {
    std::fprintf(stderr, "the PostgreSQL did not start\n");
    return 1;
  }
  std::printf("%d clinics x %d computers, %d s, %d sealed batches each of %d patients (with appointment and visit), "
              "a turn every %d ms, %d workers, PostgreSQL with %s\n",
              options->clinics, options->devices, options->seconds, options->batches, options->rows, options->turn_ms,
              options->workers, options->fsync ? "its defaults (fsync on, synchronous_commit on)" : "fsync off");
  std::vector<Result> results;
  for (std::size_t r = 0; r < options->processes.size(); ++r) {
    auto result = run_once(*options, options->processes[r], pg, static_cast<int>(r));
    if (!result) {
      std::fprintf(stderr, "the run with %d process(es) failed\n", options->processes[r]);
      return 1;
    }
    results.push_back(std::move(*result));
    // The next run's window must not share the disk with the cleaning up
    // (autovacuum, checkpoints) of this run's database.
    if (!pg.exec("DROP DATABASE bench" + std::to_string(r) + " WITH (FORCE)")) return 1;
  }

  std::printf("\n%-26s", "");
  for (const Result& r : results) std::printf(" %22s", (std::to_string(r.processes) + " process(es)").c_str());
  std::printf("\n");
  const auto per_second = [](const Result& r, const char* what) {
    auto it = r.times.find(what);
    return it == r.times.end() ? 0.0 : static_cast<double>(it->second.size()) / r.seconds;
  };
  std::printf("%-26s", "pushes per second");
  for (const Result& r : results) std::printf(" %22.1f", per_second(r, "push"));
  std::printf("\n%-26s", "pulls per second");
  for (const Result& r : results) std::printf(" %22.1f", per_second(r, "sync-pull"));
  std::printf("\n");
  std::set<std::string> functions;
  for (const Result& r : results) {
    for (const auto& [what, list] : r.times) functions.insert(what);
  }
  for (const std::string& what : functions) {
    bool any = false;
    for (const Result& r : results) any = any || (r.times.contains(what) && !r.times.at(what).empty());
    if (!any) continue;  // called only while setting up
    std::printf("%-26s", (what + " p50/p99 ms").c_str());
    for (const Result& r : results) {
      auto it = r.times.find(what);
      const auto f = vx::bench::figures(it == r.times.end() ? std::vector<double>{} : it->second);
      const std::size_t n = it == r.times.end() ? 0 : it->second.size();
      std::printf(" %8.1f / %6.1f (%5zu)", f.median, f.p99, n);
    }
    std::printf("\n");
  }
  const auto row = [&](const char* label, auto value) {
    std::printf("%-26s", label);
    for (const Result& r : results) std::printf(" %22s", value(r).c_str());
    std::printf("\n");
  };
  row("failed requests (5xx/net)", [](const Result& r) {
    int n = 0;
    for (const auto& [what, k] : r.failures) n += k;
    return std::to_string(n);
  });
  row("failed turns/exchanges", [](const Result& r) { return std::to_string(r.failed_runs); });
  const auto seconds = [](double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", s);
    return std::string(text);
  };
  row("window (s)", [&](const Result& r) { return seconds(r.seconds); });
  row("computers out of batches", [](const Result& r) { return std::to_string(r.ran_out); });
  row("sealing before (s)", [&](const Result& r) { return seconds(r.sealing_seconds); });
  row("CPU s: clients", [&](const Result& r) { return seconds(r.cpu_clients); });
  row("CPU s: service", [&](const Result& r) { return seconds(r.cpu_service); });
  row("CPU s: PostgreSQL", [&](const Result& r) { return seconds(r.cpu_database); });
  row(("pushes over " + std::to_string(static_cast<int>(kSlowPushMs)) + " ms").c_str(),
      [](const Result& r) { return std::to_string(r.slow_pushes); });
  row("  in seconds / busiest", [](const Result& r) {
    return std::to_string(r.slow_seconds) + " / " + std::to_string(r.slow_in_busiest_second);
  });
  row("machine I/O stalled (%)", [](const Result& r) {
    if (r.io_stalled < 0) return std::string("?");
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", 100 * r.io_stalled);
    return std::string(text);
  });
  // The database's sessions: on average how many were in each state at a
  // sample, the busiest first.
  std::map<std::string, double> busiest;
  for (const Result& r : results) {
    for (const auto& [what, n] : r.waits) busiest[what] += static_cast<double>(n) / std::max<std::int64_t>(1, r.samples);
  }
  std::vector<std::pair<double, std::string>> order;
  for (const auto& [what, n] : busiest) order.emplace_back(-n, what);
  std::sort(order.begin(), order.end());
  for (std::size_t i = 0; i < order.size() && i < 8; ++i) {
    const std::string& what = order[i].second;
    row(("sessions " + what.substr(0, 17)).c_str(), [&](const Result& r) {
      char text[32];
      auto it = r.waits.find(what);
      std::snprintf(text, sizeof text, "%.2f", it == r.waits.end() ? 0.0 : static_cast<double>(it->second) / std::max<std::int64_t>(1, r.samples));
      return std::string(text);
    });
  }
  row("database size (MB)", [](const Result& r) { return std::to_string(r.database_bytes / (1 << 20)); });
  row("batches held", [](const Result& r) { return std::to_string(r.batches); });
  row("acknowledged held once", [](const Result& r) {
    return std::to_string(r.acknowledged - r.missing - r.repeated) + "/" + std::to_string(r.acknowledged);
  });
  row("clinics gap-free", [](const Result& r) { return std::to_string(r.clinics_gap_free) + "/" + std::to_string(r.clinics); });
  row("clinics converged", [](const Result& r) { return std::to_string(r.clinics_converged) + "/" + std::to_string(r.clinics); });
  row("clinics as by files", [](const Result& r) { return std::to_string(r.clinics_as_by_files) + "/" + std::to_string(r.clinics); });
  bool all = true;
  const auto push_p99 = [](const Result& r) {
    auto it = r.times.find("push");
    return it == r.times.end() ? 0.0 : vx::bench::figures(it->second).p99;
  };
  // Paced turns are the load the p99 aims are for; back to back, the
  // service is saturated and the aim is how many pushes it serves.
  const bool paced = options->turn_ms > 0;
  for (const Result& r : results) {
    if (paced) vx::bench::judge(("p99 push with " + std::to_string(r.processes) + " process(es)").c_str(), push_p99(r), 100);
    if (r.seconds < 0.9 * options->seconds) {
      std::printf("  the window with %d process(es) ended at %.1f s of %d: a computer ran out of sealed batches "
                  "(--batches)\n",
                  r.processes, r.seconds, options->seconds);
    }
    all = all && r.missing == 0 && r.repeated == 0 && r.clinics_gap_free == r.clinics && r.clinics_converged == r.clinics &&
          r.clinics_as_by_files == r.clinics;
  }
  // Judged by the number of processes, whichever ran first (--processes
  // 2,1), and over every run of each number together when one was run more
  // than once (--processes 1,2,2,1): one window's tail moves by itself from
  // run to run.
  std::map<int, std::vector<const Result*>> by_count;
  for (const Result& r : results) by_count[r.processes].push_back(&r);
  if (by_count.size() >= 2) {
    const auto pooled_p99 = [](const std::vector<const Result*>& runs) {
      std::vector<double> all;
      for (const Result* r : runs) {
        if (auto it = r->times.find("push"); it != r->times.end()) all.insert(all.end(), it->second.begin(), it->second.end());
      }
      return vx::bench::figures(all).p99;
    };
    const auto pooled_rate = [](const std::vector<const Result*>& runs) {
      double pushes = 0, seconds = 0;
      for (const Result* r : runs) {
        if (auto it = r->times.find("push"); it != r->times.end()) pushes += static_cast<double>(it->second.size());
        seconds += r->seconds;
      }
      return pushes / std::max(1e-9, seconds);
    };
    const auto& [fewest, one] = *by_count.begin();
    const auto& [most, two] = *by_count.rbegin();
    const auto label = [](int count, std::size_t runs) {
      char text[64];
      std::snprintf(text, sizeof text, runs > 1 ? "%d process%s (%zu runs)" : "%d process%s", count,
                    count == 1 ? "" : "es", runs);
      return std::string(text);
    };
    const std::string more = label(most, two.size());
    const std::string fewer = label(fewest, one.size());
    if (paced) {
      // More processes: a tail no longer.
      vx::bench::judge(("p99 push with " + more + ", against " + fewer).c_str(), pooled_p99(two), pooled_p99(one));
      std::printf("  pushes per second with %d ms turns are the turns' (one push a computer a turn): --turn-ms 0 "
                  "judges them\n",
                  options->turn_ms);
    } else {
      // More processes: more pushes served.
      vx::bench::judge_above(("pushes per second, " + more + " over " + fewer).c_str(),
                             pooled_rate(two) / std::max(1e-9, pooled_rate(one)), 1, "x");
    }
  }
  std::printf("checks: %s\n", all ? "all held" : "FAILED");
  return all ? 0 : 1;
}
