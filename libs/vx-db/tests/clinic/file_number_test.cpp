/*
 * Runs changes of the issuer role for patient file numbers against a clinic database and checks
 * both the answer and the stored row. Each table case writes its starting state with set_state,
 * makes one change through run, and compares the result with the text that row builds. The cases
 * share one database, so the state has to be written anew before each change. Two further tests
 * cover what a reader sees of that state and what happens when its row is soft-deleted.
 */
#include "vx/db/clinic/file_number.hpp"

#include <gtest/gtest.h>

#include "clinic_fixture.hpp"

namespace vx::db {
namespace {

using testing::outcome;

// "self" in a case stands for this device's id.
constexpr const char* kSelf = "self";

// The starting state of one case. The device names pass through device(), and the number at which
// an offer was made is not listed, because set_state takes it from last_issued.
struct State {
  const char* issuer;
  const char* handoff_to;  // null: none pending
  std::int64_t last_issued;
  std::int64_t epoch;
  // Empty leaves patient 'p1' in place but without a file number.
  std::optional<std::int64_t> highest_patient;  // the file number of the one patient, if any
};

// The four changes run() can make; Begin is the one that reads a target.
enum class Op { Begin, Accept, Cancel, TakeOver };

class FileNumberTest : public testing::ClinicFixture {
 protected:
  // The base set-up has to come first: the inserts below select the organisation and clock from
  // local_device, and db_ is used at the end.
  void SetUp() override {
    ClinicFixture::SetUp();
    // Other devices of the clinic as sync brought their rows, and one patient,
    // soft-deleted: its number still counts.
    for (const char* row : {"'dev-t', 'active', NULL", "'dev-u', 'active', NULL", "'dev-retired', 'retired', NULL",
                            "'dev-gone', 'active', 5", "'dev-started-over', 'discarded', NULL",
                            "'dev-before-restore', 'active', NULL"})
      apply_as_remote(
          "INSERT INTO devices (id, org_id, created_at, created_by_device, updated_at, updated_by_device, hlc, status, "
          "deleted_at) SELECT v.column1, org_id, 1, v.column1, 1, v.column1, hlc_last, v.column2, v.column3 "
          "FROM local_device, (VALUES (" + std::string(row) + ")) v");
    // Inserted without a file number; set_state fills it in for each case.
    apply_as_remote(
        "INSERT INTO patients (id, org_id, created_at, created_by_device, updated_at, updated_by_device, hlc, "
        "deleted_at) SELECT 'p1', org_id, 1, 'dev-t', 1, 'dev-t', hlc_last, 9 FROM local_device");
    // This computer was 'dev-before-restore' until a restore of its own backup.
    ASSERT_TRUE(db_->lock_writer()->exec(
        "INSERT INTO app_kv VALUES ('device.restored_from', '{\"deviceId\":\"dev-before-restore\",\"at\":4}')"));
  }
  // Other names pass through unchanged, even 'dev-x', which has no devices row. The name must not
  // be null, since a std::string is built from it.
  std::string device(const char* name) { return std::string(name) == kSelf ? db_->device_id() : std::string(name); }

  // Written as a synced change, so a case can start from states this device could not reach by
  // itself, such as another device being the issuer. A pending offer is recorded at last_issued:
  // {kSelf, "dev-t", 15, 1} reads back as self|dev-t|15|15|1.
  void set_state(const State& s) {
    auto text = [](const std::string& t) { return "'" + t + "'"; };
    apply_as_remote("UPDATE file_number_state SET issuer_device_id = " + text(device(s.issuer)) +
                    ", handoff_to_device_id = " + (s.handoff_to ? text(device(s.handoff_to)) : "NULL") +
                    ", handoff_at_number = " + (s.handoff_to ? std::to_string(s.last_issued) : "NULL") +
                    ", last_issued = " + std::to_string(s.last_issued) + ", epoch = " + std::to_string(s.epoch));
    // Runs for an empty value too, which writes NULL; otherwise the 130 of one take-over case
    // would still count in the ones after it.
    apply_as_remote("UPDATE patients SET file_number = " +
                    (s.highest_patient ? std::to_string(*s.highest_patient) : std::string("NULL")));
  }
  // issuer|handoff to|handoff at|last issued|epoch, this device's id as "self".
  std::string row() {
    // Without coalesce a NULL hand-off column would turn the whole concatenated text into NULL, as
    // || does in SQL.
    std::string r = q("SELECT issuer_device_id || '|' || coalesce(handoff_to_device_id, '-') || '|' || "
                      "coalesce(handoff_at_number, '-') || '|' || last_issued || '|' || epoch FROM file_number_state");
    // Loops because this device's id can stand as issuer or as hand-off target, and the expected
    // texts know it only as "self".
    for (std::size_t at; (at = r.find(db_->device_id())) != std::string::npos;)
      r.replace(at, db_->device_id().size(), kSelf);
    return r;
  }
  // The outcome of one change, with the number it returned.
  std::string run(Op op, const char* target) {
    // The target may be null for all but Begin, which passes it to device(). Accept and TakeOver
    // return the next number, shown as "next 41"; their failures go through outcome() like those
    // of the other two.
    switch (op) {
      case Op::Begin:
        return outcome(as_owner([&](WriteTx& tx) { return begin_issuer_handoff(tx, device(target)); }));
      case Op::Cancel:
        return outcome(as_owner([&](WriteTx& tx) { return cancel_issuer_handoff(tx); }));
      case Op::Accept: {
        auto r = as_owner([&](WriteTx& tx) { return accept_issuer_handoff(tx); });
        return r ? "next " + std::to_string(*r) : outcome(r);
      }
      case Op::TakeOver: {
        auto r = as_owner([&](WriteTx& tx) { return take_over_issuer(tx); });
        return r ? "next " + std::to_string(*r) : outcome(r);
      }
    }
    return "?";
  }
};

// Accepting keeps the counter and raises the epoch: 40 in epoch 3 becomes 40 in epoch 4, next 41.
// Taking over also raises the epoch, but skips 50 numbers past the larger of last issued and
// highest patient: 120 and 130 give 180, next 181; 120 and 100 give 170, next 171. Begin and
// cancel leave the epoch alone.
TEST_F(FileNumberTest, TheRoleMovesOnlyAsTheHandOffRulesAllow) {
  struct Case {
    const char* what;
    State before;
    Op op;
    // The role is checked before the target, so offering to itself from a non-issuer gives
    // "not_issuer", not "handoff_to_self". The id from before the restore counts as this device
    // although its devices row is active.
    const char* target;
    const char* outcome;
    const char* after;  // null: unchanged
  } cases[] = {
      {"begin on the issuer", {kSelf, nullptr, 12, 1, {}}, Op::Begin, "dev-t", "ok", "self|dev-t|12|12|1"},
      {"begin replaces a pending offer", {kSelf, "dev-t", 15, 1, {}}, Op::Begin, "dev-u", "ok", "self|dev-u|15|15|1"},
      {"begin to itself", {kSelf, nullptr, 12, 1, {}}, Op::Begin, kSelf, "handoff_to_self", nullptr},
      {"begin to a retired device", {kSelf, nullptr, 12, 1, {}}, Op::Begin, "dev-retired", "unknown_device", nullptr},
      {"begin to a deleted device", {kSelf, nullptr, 12, 1, {}}, Op::Begin, "dev-gone", "unknown_device", nullptr},
      {"begin to an unknown device", {kSelf, nullptr, 12, 1, {}}, Op::Begin, "dev-x", "unknown_device", nullptr},
      {"begin to a device that started over", {kSelf, nullptr, 12, 1, {}}, Op::Begin, "dev-started-over",
       "unknown_device", nullptr},
      {"begin to itself before its restore", {kSelf, nullptr, 12, 1, {}}, Op::Begin, "dev-before-restore",
       "handoff_to_self", nullptr},
      {"begin elsewhere", {"dev-t", nullptr, 12, 2, {}}, Op::Begin, "dev-u", "not_issuer", nullptr},
      {"begin to itself elsewhere", {"dev-t", nullptr, 12, 2, {}}, Op::Begin, kSelf, "not_issuer", nullptr},
      {"cancel a pending offer", {kSelf, "dev-t", 12, 1, {}}, Op::Cancel, nullptr, "ok", "self|-|-|12|1"},
      {"cancel with nothing pending", {kSelf, nullptr, 12, 1, {}}, Op::Cancel, nullptr, "ok", "self|-|-|12|1"},
      {"cancel elsewhere", {"dev-t", kSelf, 12, 2, {}}, Op::Cancel, nullptr, "not_issuer", nullptr},
      {"accept an offer to this device", {"dev-t", kSelf, 40, 3, {}}, Op::Accept, nullptr, "next 41", "self|-|-|40|4"},
      {"accept with nothing pending", {"dev-t", nullptr, 40, 3, {}}, Op::Accept, nullptr,
       "no_handoff_for_this_device", nullptr},
      {"accept an offer to another", {"dev-t", "dev-u", 40, 3, {}}, Op::Accept, nullptr,
       "no_handoff_for_this_device", nullptr},
      {"take over past the highest patient", {"dev-t", nullptr, 120, 2, 130}, Op::TakeOver, nullptr, "next 181",
       "self|-|-|180|3"},
      {"take over past the last issued", {"dev-t", nullptr, 120, 2, 100}, Op::TakeOver, nullptr, "next 171",
       "self|-|-|170|3"},
      {"take over with no patients", {"dev-t", nullptr, 120, 2, {}}, Op::TakeOver, nullptr, "next 171",
       "self|-|-|170|3"},
      {"take over clears a pending offer", {"dev-t", "dev-u", 7, 5, {}}, Op::TakeOver, nullptr, "next 58",
       "self|-|-|57|6"},
      {"take over on the issuer", {kSelf, nullptr, 12, 1, {}}, Op::TakeOver, nullptr, "already_issuer", nullptr},
      {"take over on the issuer with its offer pending", {kSelf, "dev-t", 12, 1, {}}, Op::TakeOver, nullptr,
       "already_issuer", nullptr},
  };
  for (const auto& c : cases) {
    set_state(c.before);
    // Read after set_state and before the change, so a refused change is shown to have left all
    // five columns as they were.
    const std::string before = row();
    EXPECT_EQ(run(c.op, c.target), c.outcome) << c.what;
    EXPECT_EQ(row(), c.after ? std::string(c.after) : before) << c.what;
  }
}

// The next number is last_issued + 1 whoever holds the role, so a device that may not issue still
// sees it.
TEST_F(FileNumberTest, StateAsSeenByThisDevice) {
  struct Case {
    State state;
    // False while this device's own offer is pending, even though issuer_device_id still names it:
    // an issuer stops issuing once it has offered the role.
    bool is_issuer;
  } cases[] = {
      {{kSelf, nullptr, 0, 1, {}}, true},
      {{kSelf, "dev-t", 9, 1, {}}, false},  // its own offer pending
      {{"dev-t", nullptr, 9, 2, {}}, false},
      {{"dev-t", kSelf, 9, 2, {}}, false},
  };
  for (const auto& c : cases) {
    set_state(c.state);
    auto s = read_issuer_state(*db_);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->is_issuer, c.is_issuer) << c.state.issuer << " " << (c.state.handoff_to ? c.state.handoff_to : "-");
    EXPECT_EQ(s->next, c.state.last_issued + 1);
    EXPECT_EQ(s->issuer_device_id, device(c.state.issuer));
  }
  // An offer between two other devices, with different numbers in the fields so that a mixed-up
  // column would show.
  set_state({"dev-t", "dev-u", 41, 3, {}});
  auto handing = read_issuer_state(*db_);
  ASSERT_TRUE(handing);
  EXPECT_EQ(handing->issuer_device_id, "dev-t");
  EXPECT_FALSE(handing->is_issuer);
  EXPECT_EQ(handing->last_issued, 41);
  EXPECT_EQ(handing->next, 42);
  EXPECT_EQ(handing->handoff_to_device_id, "dev-u");
  EXPECT_EQ(handing->epoch, 3);
}

// A soft-deleted state row counts as absent for reading and for taking over; a take-over does not
// bring it back or start a new one.
TEST_F(FileNumberTest, ADeletedRowIsNotFound) {
  apply_as_remote("UPDATE file_number_state SET deleted_at = 1");
  EXPECT_EQ(outcome(read_issuer_state(*db_)), "not found");
  EXPECT_EQ(run(Op::TakeOver, nullptr), "not found");
}

}  // namespace
}  // namespace vx::db
