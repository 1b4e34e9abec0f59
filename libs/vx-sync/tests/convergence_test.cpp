// Randomised convergence: a few stores with their own clock offsets write on
// a small shared set of rows, exchange batches in random order (some twice,
// some never), then heal with full batches between every pair. All must end
// with the same registry tables and the same version vector.
//
// Clinic writes fire every reconciliation of an apply: patients merged (into
// one another, in chains, one patient into two survivors on two stores),
// phones added to a patient merged elsewhere, overlapping and touching
// bookings of one doctor or chair, invoices and receipts numbered alike on
// two stores, and identity edits that make strong duplicates. A further
// healing round after convergence must leave every reconciliation idle.
//
// A few seeds run by default; VX_SYNC_SEEDS=<n> runs n, VX_SYNC_FIRST_SEED=<s>
// starts elsewhere, VX_SYNC_VERBOSE=1 prints what each seed reconciled. A
// failure prints its seed and the operations.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "clinic_rows.hpp"
#include "vx/db/patients/patient_merge.hpp"

namespace vx::sync {
namespace {

using namespace vx::sync::testing;
using vx::db::WriteTx;

// Each seed drives one Simulation: it creates three to five stores, gives them the same patients,
// takes kSteps random steps and then heals until a round of full batches moves nothing. Steps
// write to a store, put a sealed batch in pending_, or apply one from there, so batches arrive
// late, out of order, twice or never. A single generator makes the random choices, and each
// operation is logged for the failure message. check_converged is meant for after run, when every
// store must equal the first.
constexpr int kDefaultSeeds = 4;
constexpr int kSteps = 50;

// So few ids that stores often create, edit or delete the same row without knowing of each other.
const char* const kIds[] = {"0194a000-0000-7000-8000-00000000a001", "0194a000-0000-7000-8000-00000000a002",
                            "0194a000-0000-7000-8000-00000000a003"};
const char* const kColumns[] = {"name_en", "phone", "address"};
const char* const kValues[] = {"red", "green", "blue"};

const char* const kPatients[] = {"0194a000-0000-7000-8000-00000000b001", "0194a000-0000-7000-8000-00000000b002",
                                 "0194a000-0000-7000-8000-00000000b003", "0194a000-0000-7000-8000-00000000b004"};
// Patients take names by index modulo 3, so the first, second and fourth are all Hana Adel. An
// equal national id or birth date then makes them look like one person.
const char* const kNames[] = {"Hana Adel", "Hana Adel", "Omar Said"};
const char* const kNationalIds[] = {"29001011234567", "29001017654321"};
const char* const kPhones[] = {"+201000000001", "+201000000002", "+201000000003"};

// A batch on its way: sealed when sent, so it holds the sender's state of that moment however late
// it is delivered.
struct Pending {
  std::size_t to;
  SealedBatch batch;
  std::string what;
};

class Simulation {
 public:
  explicit Simulation(std::uint32_t seed) : seed_(seed), rng_(seed) {
    const std::size_t n = 3 + rng_() % 3;
    // Among the default seeds 1 to 4, only seed 4 gets a store far ahead.
    one_far_ahead_ = seed % 4 == 0;
    for (std::size_t i = 0; i < n; ++i) {
      stores_.push_back(std::make_unique<SyncStore>());
      // Offsets run from -540,000 to 540,000 ms, nine minutes either way. The draw is made even
      // where the next line replaces it with two hours, so the rest of the sequence does not
      // shift.
      std::int64_t offset = static_cast<std::int64_t>(rng_() % 1'080'001) - 540'000;
      if (one_far_ahead_ && i == 0) offset = 7'200'000;
      stores_.back()->db().set_clock_offset_ms(offset);
      log("store " + std::to_string(i) + " offset " + std::to_string(offset));
      seen_vv_.emplace_back(n);
    }
  }

  // What the reconciliations wrote over the whole run.
  const vx::db::HookCounts& hooks() const { return hooks_; }

  std::string ops() const {
    std::string out = "seed " + std::to_string(seed_) + ":\n";
    for (const std::string& l : log_) out += "  " + l + "\n";
    return out;
  }

  void run() {
    // Every store starts knowing the patients, so merges and edits of one
    // patient can happen anywhere from the first step.
    for (std::size_t i = 0; i < std::size(kPatients); ++i) {
      write(stores_[0]->db(), [&](WriteTx& tx) {
        return vx::db::insert_row(tx, "patients", kPatients[i], {{"name_en", std::string(kNames[i % 3])}});
      });
    }
    for (std::size_t i = 1; i < stores_.size(); ++i) {
      auto batch = extract(stores_[0]->db(), BatchKind::Full);
      ASSERT_TRUE(batch);
      auto o = apply_batch(stores_[i]->db(), *batch);
      ASSERT_TRUE(o.result) << describe(o);
      // Store 0 now knows what each store holds. The other pairs stay empty until their first
      // send.
      seen_vv_[0][i] = local_vv(stores_[i]->db());
    }
    for (int step = 0; step < kSteps; ++step) {
      // Out of ten: one branch write, four clinic writes, three sends and two deliveries. Sends
      // outnumber deliveries, so batches tend to pile up and some are never delivered.
      const unsigned op = rng_() % 10;
      if (op < 1) local_write(pick());
      else if (op < 5) clinic_write(pick());
      else if (op < 8) send(pick(), pick());
      else deliver();
      // A failed assertion in a step returns only from that step's function, so the loop has to
      // check for it.
      if (::testing::Test::HasFatalFailure()) return;
    }
    log("undelivered " + std::to_string(pending_.size()));
    // These batches are lost for good; healing must manage with what the stores themselves hold.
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

  // Writes one random change to a branch, chosen by the row's state on this store: a missing row
  // is created, a deleted one restored, a live one deleted or edited. One time in ten it adds a
  // print_log row instead, whose fresh id no other store shares.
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
      // Read in the same transaction as the write, so the state cannot change in between.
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
    // Logged before the assertion so that the failing operation is itself in the printed list.
    log("store " + std::to_string(s) + " " + what);
    if (s == 0) far_store_wrote_ = true;
    ASSERT_TRUE(r) << vx::db::db_error_display(r.error()) << "\n" << ops();
  }

  // The patient's state in the transaction: -1 missing, 0 live and unmerged,
  // 1 deleted or merged.
  static int patient_state(WriteTx& tx, const std::string& id) {
    // The two IS NOT NULL tests give 0 or 1, never NULL. A query that fails counts as missing,
    // like an absent row.
    auto st = tx.conn.prepare("SELECT deleted_at IS NOT NULL OR merged_into_id IS NOT NULL FROM patients WHERE id = ?1");
    if (!st || !st->bind_text(1, id)) return -1;
    auto row = st->step();
    if (!row || !*row) return -1;
    return static_cast<int>(st->column_int64(0));
  }

  // Makes one clinic change on a store, or none if the patient's state there rules it out. The
  // state is this store's view only: a patient live here may already be merged elsewhere, which is
  // what later sets off the reconciliations.
  void clinic_write(std::size_t s) {
    const std::string p = kPatients[rng_() % std::size(kPatients)];
    const std::string q = kPatients[rng_() % std::size(kPatients)];
    // Mostly patients and merges, so that merges, chains and duplicates arise.
    constexpr unsigned kKinds[] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 5, 5};
    // Of 19 entries, 5 are patient edits, 4 merges, 3 phones, 3 bookings, 2 invoices and 2
    // receipts.
    const unsigned kind = kKinds[rng_() % std::size(kKinds)];
    // Drawn before the state is known, so a clinic write uses up the same number of draws
    // whichever branch it takes.
    const unsigned pick_a = rng_(), pick_b = rng_(), pick_c = rng_();
    vx::db::Db& db = stores_[s]->db();
    std::string what;
    // A merge writes as the merge screen does, which may move issued invoices.
    const vx::db::Actor actor{std::nullopt, kind == 1 ? vx::db::WriteSource::Merge : vx::db::WriteSource::Ui};
    auto r = vx::db::with_write_tx(db, actor, [&](WriteTx& tx) -> vx::db::DbResult<void> {
      const int state = patient_state(tx, p);
      if (kind == 0) {
        if (state < 0) {
          what = "patient " + p;
          return vx::db::insert_row(tx, "patients", p, {{"name_en", std::string(kNames[pick_a % 3])}});
        }
        // Leaves `what` empty, which marks the step as having written nothing.
        if (state > 0) return {};
        const bool nid = pick_b % 2;
        what = std::string(nid ? "national id of " : "birth date of ") + p;
        auto u = vx::db::update_row(tx, "patients", p,
                                    {{nid ? "national_id" : "date_of_birth",
                                      std::string(nid ? kNationalIds[pick_c % 2] : "1990-01-01")}});
        if (!u) return std::unexpected(u.error());
        return {};
      }
      if (kind == 1) {
        // Chains still arise: once p is merged into q, q is live and can be merged into a third.
        if (p == q || state != 0 || patient_state(tx, q) != 0) return {};
        what = "merge " + p + " into " + q;
        // The survivor comes first: q stays and p is merged into it.
        auto m = vx::db::merge_patient_records(tx, q, p, vx::db::MergeChoices{});
        if (!m) return std::unexpected(m.error());
        return {};
      }
      if (kind == 2) {
        // If another store has merged this patient meanwhile, the phone must move to the survivor
        // once the two meet.
        if (state != 0) return {};
        what = "phone of " + p;
        return vx::db::insert_row(tx, "patient_phones", vx::core::new_uuid7_text(),
                                  {{"patient_id", p}, {"e164", std::string(kPhones[pick_a % 3])},
                                   {"is_primary", std::int64_t{pick_b % 2}}, {"sort", std::int64_t{pick_c % 3}}});
      }
      if (kind == 3) {
        // Half-hour slots of 30 or 45 minutes: some touch, some overlap.
        const std::int64_t start = kDay0 + static_cast<std::int64_t>(pick_a % 3) * 1'800'000;
        // From slot 0, 45 minutes run into the booking at 30, while 30 minutes end exactly where
        // it starts and only touch it.
        const std::int64_t end = start + (pick_b % 2 ? 1'800'000 : 2'700'000);
        // One booking in three has no doctor, so it can clash over the chair alone.
        const vx::db::SqlValue doctor = pick_c % 3 == 2 ? vx::db::SqlValue{} : vx::db::SqlValue{"d" + std::to_string(pick_c % 3)};
        what = "booking at " + std::to_string((start - kDay0) / 60'000) + " for " +
               (doctor.index() ? std::get<std::string>(doctor) : "no doctor");
        // The chair comes from the same draw as the length: c1 always gets 30 minutes, c0 always
        // 45. Bookings of c0 in neighbouring slots therefore overlap, those of c1 only touch.
        return vx::db::insert_row(tx, "appointments", vx::core::new_uuid7_text(),
                                  {{"kind", std::string("booked")},
                                   {"patient_id", state == 0 ? vx::db::SqlValue{p} : vx::db::SqlValue{}},
                                   {"doctor_id", doctor}, {"chair_id", "c" + std::to_string(pick_b % 2)},
                                   {"start_at", start}, {"end_at", end}, {"status", std::string("booked")}});
      }
      if (kind == 4) {
        // Just two numbers exist, so stores apart soon issue the same one.
        what = "invoice INV-" + std::to_string(pick_a % 2);
        return vx::db::insert_row(tx, "invoices", vx::core::new_uuid7_text(),
                                  {{"invoice_number", "INV-" + std::to_string(pick_a % 2)},
                                   {"patient_id", state == 0 ? vx::db::SqlValue{p} : vx::db::SqlValue{}},
                                   {"status", std::string("issued")}, {"issued_at", kDay0}});
      }
      what = "receipt R-" + std::to_string(pick_a % 2);
      return vx::db::insert_row(tx, "payments", vx::core::new_uuid7_text(),
                                {{"receipt_number", "R-" + std::to_string(pick_a % 2)}, {"amount_pt", std::int64_t{100}}});
    });
    // A step that wrote nothing is not logged and does not count as a write by the far store.
    if (what.empty()) return;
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

  // Only extracts and seals; the receiver changes when deliver picks the batch. A store drawn as
  // its own receiver makes the step a no-op.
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
      // An old vector makes the batch repeat rows the receiver has since got, which applying must
      // tolerate. A pair that never exchanged has no vector here at all.
      peer = seen_vv_[from][to];  // what `from` last heard of `to`: possibly stale
      what = "stale delta";
    }
    // Updated after the choice above; earlier, the stale case would get the current vector.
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
    // One time in five the batch is copied and stays queued, so it can arrive again, even more
    // than twice. Otherwise it is moved out and its emptied entry erased.
    const bool again = rng_() % 5 == 0;
    Pending p = again ? pending_[at] : std::move(pending_[at]);
    if (!again) pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(at));
    log("deliver " + p.what + (again ? " (kept for a second delivery)" : ""));
    auto o = apply_sealed(stores_[p.to]->db(), p.batch);
    ASSERT_TRUE(o.result) << describe(o) << "\n" << ops();
    warnings_ += static_cast<int>(o.result->warnings.size());
    add_hooks(o.result->hooks);
  }

  void add_hooks(const vx::db::HookCounts& h) {
    hooks_.duplicates += h.duplicates;
    hooks_.number_conflicts += h.number_conflicts;
    hooks_.schedule_conflicts += h.schedule_conflicts;
    hooks_.reparented += h.reparented;
  }

  // Sends a full batch over every ordered pair, 20 applies a round with five stores, until a whole
  // round changes nothing. The cap of 12 turns reconciliations that keep setting each other off
  // into a failure instead of an endless loop.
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
          add_hooks(o.result->hooks);
          // An advanced version vector counts as movement even with no row changed, because the
          // vectors must end equal too.
          moved = moved || o.result->changed > 0 || o.result->created > 0 || o.result->advanced;
        }
      }
      log("heal round " + std::to_string(round) + (moved ? " moved" : " quiet"));
      if (!moved) {
        expect_idle_round();
        return;
      }
    }
    ADD_FAILURE() << "no quiet healing round\n" << ops();
  }

  // One more full exchange between every pair: no reconciliation writes.
  void expect_idle_round() {
    std::vector<std::int64_t> seqs;
    // A write by a reconciliation would use up a sequence number, so unchanged numbers reveal
    // writes the hook counts might not show.
    for (auto& st : stores_) seqs.push_back(next_origin_seq(st->db()));
    for (std::size_t i = 0; i < stores_.size(); ++i) {
      for (std::size_t j = 0; j < stores_.size(); ++j) {
        if (i == j) continue;
        auto batch = extract(stores_[i]->db(), BatchKind::Full);
        ASSERT_TRUE(batch) << ops();
        auto o = apply_batch(stores_[j]->db(), *batch);
        ASSERT_TRUE(o.result) << describe(o) << "\n" << ops();
        EXPECT_EQ(o.result->hooks, vx::db::HookCounts{}) << ops();
      }
    }
    for (std::size_t i = 0; i < stores_.size(); ++i)
      EXPECT_EQ(next_origin_seq(stores_[i]->db()), seqs[i]) << "store " << i << "\n" << ops();
  }

  std::uint32_t seed_;
  vx::db::HookCounts hooks_;
  std::mt19937 rng_;
  bool one_far_ahead_ = false;
  bool far_store_wrote_ = false;
  int warnings_ = 0;
  std::vector<std::unique_ptr<SyncStore>> stores_;
  // Indexed [from][to]: the vector of `to` as `from` last saw it, empty if it never did.
  std::vector<std::vector<std::optional<VersionVector>>> seen_vv_;
  std::vector<Pending> pending_;
  std::vector<std::string> log_;
};

TEST(Convergence, RandomWritesAndExchangesEndInOneState) {
  const int seeds = env_int("VX_SYNC_SEEDS", kDefaultSeeds);
  const int first = env_int("VX_SYNC_FIRST_SEED", 1);
  vx::db::HookCounts fired;
  for (int seed = first; seed < first + seeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Simulation sim(static_cast<std::uint32_t>(seed));
    sim.run();
    if (::testing::Test::HasFatalFailure()) return;
    sim.check_converged();
    // Also catches the non-fatal checks in check_converged, so the run stops at the first seed
    // that fails.
    if (::testing::Test::HasFailure()) return;
    const vx::db::HookCounts& h = sim.hooks();
    fired.duplicates += h.duplicates;
    fired.number_conflicts += h.number_conflicts;
    fired.schedule_conflicts += h.schedule_conflicts;
    fired.reparented += h.reparented;
    if (std::getenv("VX_SYNC_VERBOSE"))
      std::printf("seed %d hooks dup %u num %u sched %u moved %u\n", seed, h.duplicates, h.number_conflicts,
                  h.schedule_conflicts, h.reparented);
  }
  // The default seeds reach every reconciliation at least once.
  if (first == 1 && seeds >= kDefaultSeeds) {
    EXPECT_GT(fired.duplicates, 0u);
    EXPECT_GT(fired.number_conflicts, 0u);
    EXPECT_GT(fired.schedule_conflicts, 0u);
    EXPECT_GT(fired.reparented, 0u);
  }
}

}  // namespace
}  // namespace vx::sync
