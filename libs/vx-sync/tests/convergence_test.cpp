// Randomised convergence: a few stores with their own clock offsets write on
// a small shared set of rows, exchange batches in random order (some twice,
// some never), then heal with full batches between every pair. All must end
// with the same registry tables and the same version vector.
//
// A few seeds run by default; VX_SYNC_SEEDS=<n> runs n, VX_SYNC_FIRST_SEED=<s>
// starts elsewhere. A failure prints its seed and the operations.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "sync_stores.hpp"

namespace vx::sync {
namespace {

using namespace vx::sync::testing;
using vx::db::WriteTx;

constexpr int kDefaultSeeds = 4;
constexpr int kSteps = 40;

const char* const kIds[] = {"0194a000-0000-7000-8000-00000000a001", "0194a000-0000-7000-8000-00000000a002",
                            "0194a000-0000-7000-8000-00000000a003"};
const char* const kColumns[] = {"name_en", "phone", "address"};
const char* const kValues[] = {"red", "green", "blue"};

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

struct Pending {
  std::size_t to;
  SealedBatch batch;
  std::string what;
};

class Simulation {
 public:
  explicit Simulation(std::uint32_t seed) : seed_(seed), rng_(seed) {
    const std::size_t n = 3 + rng_() % 3;
    one_far_ahead_ = seed % 4 == 0;
    for (std::size_t i = 0; i < n; ++i) {
      stores_.push_back(std::make_unique<SyncStore>());
      std::int64_t offset = static_cast<std::int64_t>(rng_() % 1'080'001) - 540'000;
      if (one_far_ahead_ && i == 0) offset = 7'200'000;
      stores_.back()->db().set_clock_offset_ms(offset);
      log("store " + std::to_string(i) + " offset " + std::to_string(offset));
      seen_vv_.emplace_back(n);
    }
  }

  std::string ops() const {
    std::string out = "seed " + std::to_string(seed_) + ":\n";
    for (const std::string& l : log_) out += "  " + l + "\n";
    return out;
  }

  void run() {
    for (int step = 0; step < kSteps; ++step) {
      const unsigned op = rng_() % 10;
      if (op < 5) local_write(pick());
      else if (op < 8) send(pick(), pick());
      else deliver();
      if (::testing::Test::HasFatalFailure()) return;
    }
    log("undelivered " + std::to_string(pending_.size()));
    pending_.clear();
    heal();
  }

  void check_converged() {
    // Two hours ahead is warned about, never refused (every apply succeeded).
    if (one_far_ahead_ && far_store_wrote_) {
      EXPECT_GT(warnings_, 0) << ops();
    }
    const std::string first = dump_registry(stores_[0]->db());
    const VersionVector vv = local_vv(stores_[0]->db());
    for (std::size_t i = 1; i < stores_.size(); ++i) {
      EXPECT_EQ(dump_registry(stores_[i]->db()), first) << "store " << i << "\n" << ops();
      EXPECT_EQ(local_vv(stores_[i]->db()), vv) << "store " << i << "\n" << ops();
    }
  }

 private:
  std::size_t pick() { return rng_() % stores_.size(); }
  void log(std::string line) { log_.push_back(std::move(line)); }

  // The row's state on a store: -1 missing, 0 live, 1 deleted.
  int row_state(std::size_t s, const std::string& id) {
    const std::string d = query_text(stores_[s]->db(), "SELECT deleted_at FROM branches WHERE id = '" + id + "'");
    return d == "NOROW" ? -1 : d == "NULL" ? 0 : 1;
  }

  void local_write(std::size_t s) {
    const std::string id = kIds[rng_() % std::size(kIds)];
    const unsigned kind = rng_() % 10;
    vx::db::Db& db = stores_[s]->db();
    std::string what;
    auto r = vx::db::with_write_tx(db, vx::db::Actor{}, [&](WriteTx& tx) -> vx::db::DbResult<void> {
      if (kind == 0) {
        what = "print_log";
        return vx::db::insert_row(tx, "print_log", vx::core::new_uuid7_text(),
                                  {{"doc_kind", std::string("test")}, {"language", std::string("en")},
                                   {"paper", std::string(kValues[rng_() % 3])}, {"output", std::string("pdf")}});
      }
      const int state = row_state_in_tx(tx, id);
      if (state < 0) {
        what = "create " + id;
        return vx::db::insert_row(tx, "branches", id, {{kColumns[rng_() % 3], std::string(kValues[rng_() % 3])}});
      }
      if (state > 0) {
        what = "restore " + id;
        return vx::db::restore_row(tx, "branches", id);
      }
      if (kind == 1) {
        what = "delete " + id;
        return vx::db::soft_delete_row(tx, "branches", id);
      }
      const char* col = kColumns[rng_() % 3];
      const char* val = kValues[rng_() % 3];
      what = "set " + id + " " + col + "=" + val;
      auto u = vx::db::update_row(tx, "branches", id, {{col, std::string(val)}});
      if (!u) return std::unexpected(u.error());
      return {};
    });
    log("store " + std::to_string(s) + " " + what);
    if (s == 0) far_store_wrote_ = true;
    ASSERT_TRUE(r) << vx::db::db_error_display(r.error()) << "\n" << ops();
  }

  static int row_state_in_tx(WriteTx& tx, const std::string& id) {
    auto st = tx.conn.prepare("SELECT deleted_at IS NOT NULL FROM branches WHERE id = ?1");
    if (!st || !st->bind_text(1, id)) return -1;
    auto row = st->step();
    if (!row || !*row) return -1;
    return static_cast<int>(st->column_int64(0));
  }

  void send(std::size_t from, std::size_t to) {
    if (from == to) return;
    const unsigned kind = rng_() % 3;
    std::optional<VersionVector> peer;
    std::string what;
    BatchKind batch_kind = BatchKind::Delta;
    if (kind == 0) {
      batch_kind = BatchKind::Full;
      what = "full";
    } else if (kind == 1) {
      peer = local_vv(stores_[to]->db());
      what = "delta";
    } else {
      peer = seen_vv_[from][to];  // what `from` last heard of `to`: possibly stale
      what = "stale delta";
    }
    seen_vv_[from][to] = local_vv(stores_[to]->db());
    auto batch = extract(stores_[from]->db(), batch_kind, peer);
    ASSERT_TRUE(batch) << ops();
    auto sealed = seal(*batch);
    ASSERT_TRUE(sealed) << ops();
    what += " " + std::to_string(from) + "->" + std::to_string(to) + " rows " +
            std::to_string(batch->header.row_count);
    log("send " + what);
    pending_.push_back(Pending{to, std::move(*sealed), what});
  }

  void deliver() {
    if (pending_.empty()) return;
    const std::size_t at = rng_() % pending_.size();
    const bool again = rng_() % 5 == 0;
    Pending p = again ? pending_[at] : std::move(pending_[at]);
    if (!again) pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(at));
    log("deliver " + p.what + (again ? " (kept for a second delivery)" : ""));
    auto o = apply_sealed(stores_[p.to]->db(), p.batch);
    ASSERT_TRUE(o.result) << describe(o) << "\n" << ops();
    warnings_ += static_cast<int>(o.result->warnings.size());
  }

  void heal() {
    for (int round = 1; round <= 12; ++round) {
      bool moved = false;
      for (std::size_t i = 0; i < stores_.size(); ++i) {
        for (std::size_t j = 0; j < stores_.size(); ++j) {
          if (i == j) continue;
          auto batch = extract(stores_[i]->db(), BatchKind::Full);
          ASSERT_TRUE(batch) << ops();
          auto sealed = seal(*batch);
          ASSERT_TRUE(sealed) << ops();
          auto o = apply_sealed(stores_[j]->db(), *sealed);
          ASSERT_TRUE(o.result) << describe(o) << "\n" << ops();
          warnings_ += static_cast<int>(o.result->warnings.size());
          moved = moved || o.result->changed > 0 || o.result->created > 0 || o.result->advanced;
        }
      }
      log("heal round " + std::to_string(round) + (moved ? " moved" : " quiet"));
      if (!moved) return;
    }
    ADD_FAILURE() << "no quiet healing round\n" << ops();
  }

  std::uint32_t seed_;
  std::mt19937 rng_;
  bool one_far_ahead_ = false;
  bool far_store_wrote_ = false;
  int warnings_ = 0;
  std::vector<std::unique_ptr<SyncStore>> stores_;
  std::vector<std::vector<std::optional<VersionVector>>> seen_vv_;
  std::vector<Pending> pending_;
  std::vector<std::string> log_;
};

TEST(Convergence, RandomWritesAndExchangesEndInOneState) {
  const int seeds = env_int("VX_SYNC_SEEDS", kDefaultSeeds);
  const int first = env_int("VX_SYNC_FIRST_SEED", 1);
  for (int seed = first; seed < first + seeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Simulation sim(static_cast<std::uint32_t>(seed));
    sim.run();
    if (::testing::Test::HasFatalFailure()) return;
    sim.check_converged();
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace vx::sync
