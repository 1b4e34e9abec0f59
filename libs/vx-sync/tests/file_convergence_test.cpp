// Randomised convergence through sync files: a few stores of one clinic
// write on a small shared set of patients and attachments and exchange files
// made by the export with any of its three scopes (the file peer's "since
// last" included) and read by the import; files arrive late, twice or never.
// Full files between every pair then heal the rest. All must end with the
// same registry tables, and every file a live row refers to present on every
// store.
//
// A few seeds run by default; VX_SYNC_SEEDS=<n> runs n, VX_SYNC_FIRST_SEED=<s>
// starts elsewhere. A failure prints its seed and the operations.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "clinic_rows.hpp"
#include "file_stores.hpp"
#include "vx/db/store/blobs.hpp"
#include "vx/platform/unique_fd.hpp"
#include "vx/sync/file.hpp"

namespace vx::sync {
namespace {

using namespace vx::sync::testing;

constexpr int kDefaultFileSeeds = 2;
// Steps of the random phase per seed; a step can do nothing, as when a send picks one store as
// both ends or no file is pending.
constexpr int kFileSteps = 40;

struct PendingFile {
  std::size_t to;
  fs::path file;
  std::string what;
};

// One seeded run: run() mixes writes, exports and imports, then heals, and check() compares the
// stores, so check() means something only after run(). The helpers use ASSERT macros, which leave
// just the helper that failed; the run goes on, and the test sees the failure through
// HasFailure().
class FileSimulation {
 public:
  explicit FileSimulation(std::uint32_t seed) : seed_(seed), rng_(seed) {
    // Three or four stores, so changes can also travel through a store that didn't make them.
    const std::size_t n = 3 + rng_() % 2;
    for (std::size_t i = 0; i < n; ++i) stores_.push_back(std::make_unique<FileStore>());
    known_.assign(n, std::vector<VersionVector>(n));
    log("stores " + std::to_string(n));
  }

  std::string ops() const {
    std::string out = "seed " + std::to_string(seed_) + ":\n";
    for (const std::string& l : log_) out += "  " + l + "\n";
    return out;
  }

  void run() {
    for (int step = 0; step < kFileSteps; ++step) {
      // Weights 4:3:3, so 40 steps give about 16 writes, 12 sends and 12 deliveries.
      const auto op = rng_() % 10;
      if (op < 4) write(pick());
      else if (op < 7) send(pick(), pick());
      else deliver();
    }
    // The files still pending are the ones that never arrive: heal() writes its own and leaves
    // these alone.
    log("undelivered " + std::to_string(pending_.size()));
    heal();
  }

  void check() {
    const std::string first = dump_registry(stores_[0]->db());
    for (std::size_t i = 0; i < stores_.size(); ++i) {
      if (i > 0) { EXPECT_EQ(dump_registry(stores_[i]->db()), first) << "store " << i << "\n" << ops(); }
      // Checked for store 0 too, and apart from the dump, since equal rows don't show that the
      // files they name are on disk.
      auto missing = list_missing_blobs(stores_[i]->db(), stores_[i]->blobs());
      ASSERT_TRUE(missing);
      EXPECT_TRUE(missing->empty()) << "store " << i << " misses " << missing->size() << " files\n" << ops();
    }
  }

 private:
  std::size_t pick() { return rng_() % stores_.size(); }
  void log(std::string line) { log_.push_back(std::move(line)); }

  void write(std::size_t s) {
    FileStore& store = *stores_[s];
    const int n = static_cast<int>(rng_() % 4);
    const std::string id = pid(n + 1);
    const auto kind = rng_() % 3;
    // created_ is shared by all stores, so a patient is inserted once in the whole run, and other
    // stores can rename it only after its row has reached them. A create or rename that isn't
    // possible falls through to an attachment.
    if (kind == 0 && !created_[n]) {
      add_patient(store.db(), id, "P" + std::to_string(step_++));
      created_[n] = true;
      log("store " + std::to_string(s) + " creates " + std::to_string(n));
    } else if (kind == 1 && created_[n] && has_patient(store, id)) {
      set_cols(store.db(), "patients", id, {{"name_en", "N" + std::to_string(step_++)}});
      log("store " + std::to_string(s) + " renames " + std::to_string(n));
    } else {
      // The seed and the step make each content different, so no two attachments share a hash.
      const std::string content = "file " + std::to_string(seed_) + "/" + std::to_string(step_++);
      std::vector<std::uint8_t> plain(content.begin(), content.end());
      auto hash = vx::db::put_blob(store.blobs(), store.db(), plain, "image/png");
      ASSERT_TRUE(hash);
      // step_ has already moved on: content "file 1/12" gets rid(13). The counter serves all
      // stores, so attachment ids don't collide between them.
      add_row(store.db(), "attachments", rid(static_cast<int>(step_)),
              {{"sha256", *hash}, {"mime", std::string("image/png")}, {"size_bytes", std::int64_t(plain.size())}});
      log("store " + std::to_string(s) + " attaches " + hash->substr(0, 8));
    }
  }

  bool has_patient(FileStore& store, const std::string& id) {
    return query_int(store.db(), "SELECT count(*) FROM patients WHERE id = '" + id + "'") > 0;
  }

  void send(std::size_t from, std::size_t to) {
    if (from == to) return;
    const auto scope_pick = rng_() % 3;
    ExportScope scope = ExportFull{};
    std::string scope_name = "full";
    if (scope_pick == 1) {
      scope = ExportSinceLastFile{};
      scope_name = "since last";
    } else if (scope_pick == 2) {
      // The delta starts at what the addressee is known to hold: for 0->2 that is known_[0][2],
      // taken from the last file of store 2 that store 0 imported. Before any such file it is a
      // default vector.
      scope = ExportSince{known_[from][to]};
      scope_name = "since known";
    }
    // files_ only grows, so a later export never overwrites a file that still waits for delivery.
    const fs::path file = folder_.path() / ("f" + std::to_string(files_++) + ".qlsync");
    auto exported = export_sync_file(stores_[from]->db(), stores_[from]->blobs(), file, scope, {});
    ASSERT_TRUE(exported) << ops();
    const std::string what = std::to_string(from) + "->" + std::to_string(to) + " " + scope_name + " (" +
                             std::to_string(exported->rows) + " rows)";
    pending_.push_back({to, file, what});
    log("export " + what);
  }

  void import(std::size_t to, const fs::path& file, const std::string& what) {
    auto imported = import_sync_file(stores_[to]->db(), stores_[to]->blobs(), file, {});
    ASSERT_TRUE(imported) << what << " " << imported.error().code_text() << "\n" << ops();
  }

  void deliver() {
    if (pending_.empty()) return;
    // A random pick lets a newer file overtake an older one, and the import must still succeed.
    const std::size_t i = rng_() % pending_.size();
    // A copy, because the erase below would leave a reference into pending_ dangling.
    const PendingFile p = pending_[i];
    // About one delivery in five stays pending and may be picked again, even more than once.
    const bool again = rng_() % 5 == 0;
    if (!again) pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
    log("import " + p.what + (again ? " (kept for a second delivery)" : ""));
    import(p.to, p.file, p.what);
    // What the sender had when it wrote the file is now known to be here.
    learn(p.to, p.file);
  }

  void learn(std::size_t to, const fs::path& file) {
    vx::platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.ok());
    FdReader reader(fd.get());
    auto head = read_sync_file_header(reader);
    ASSERT_TRUE(head);
    // The vector is replaced, not merged, so an older file arriving late sets it back.
    for (std::size_t s = 0; s < stores_.size(); ++s)
      if (stores_[s]->device() == head->manifest.sender_device) known_[to][s] = head->manifest.sender_vv;
  }

  void heal() {
    // Each round sends a full file over every ordered pair, 6 files for three stores and 12 for
    // four. The imports run one after another, so a store passes on in the same round what it has
    // just received. One of the six rounds must be quiet, which leaves at most five that move
    // something.
    for (int round = 1; round <= 6; ++round) {
      bool moved = false;
      for (std::size_t i = 0; i < stores_.size(); ++i) {
        for (std::size_t j = 0; j < stores_.size(); ++j) {
          if (i == j) continue;
          const fs::path file = folder_.path() / ("heal" + std::to_string(files_++) + ".qlsync");
          ASSERT_TRUE(export_sync_file(stores_[i]->db(), stores_[i]->blobs(), file, ExportFull{}, {})) << ops();
          auto imported = import_sync_file(stores_[j]->db(), stores_[j]->blobs(), file, {});
          ASSERT_TRUE(imported) << ops();
          // Rows alone don't prove rest: an import that only advances or only brings in stored
          // files also calls for another round.
          if (imported->apply.changed > 0 || imported->apply.advanced || imported->blobs_received > 0) moved = true;
        }
      }
      log("heal round " + std::to_string(round) + (moved ? " moved" : " quiet"));
      if (!moved) return;
    }
    ADD_FAILURE() << "no quiet healing round\n" << ops();
  }

  std::uint32_t seed_;
  std::mt19937 rng_;
  TempFolder folder_;
  std::vector<std::unique_ptr<FileStore>> stores_;
  // Starts as default vectors and is filled only by learn().
  std::vector<std::vector<VersionVector>> known_;  // [receiver][sender]: the sender's vector last received
  std::vector<PendingFile> pending_;
  std::vector<std::string> log_;
  // One flag for each patient number that write() draws with % 4; the two sizes must match.
  bool created_[4] = {false, false, false, false};
  std::uint64_t step_ = 0;
  std::uint64_t files_ = 0;
};

TEST(FileConvergence, RandomFilesEndInOneStateWithEveryFile) {
  const int seeds = env_int("VX_SYNC_SEEDS", kDefaultFileSeeds);
  const int first = env_int("VX_SYNC_FIRST_SEED", 1);
  // VX_SYNC_FIRST_SEED=57 with VX_SYNC_SEEDS=1 runs seed 57 alone.
  for (int seed = first; seed < first + seeds; ++seed) {
    FileSimulation sim(static_cast<std::uint32_t>(seed));
    sim.run();
    sim.check();
    // Stops at the first failing seed, as HasFailure() stays true for the rest of the test and
    // would blame later seeds too.
    if (::testing::Test::HasFailure()) {
      std::printf("failing seed %d\n", seed);
      return;
    }
  }
}

}  // namespace
}  // namespace vx::sync
