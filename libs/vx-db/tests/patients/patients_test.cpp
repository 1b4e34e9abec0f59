// Writing patient files: creation under the issuer's next number with its
// phones and strong duplicates, update with the phone list reconciled row by
// row, deletion, and who may still be changed.

#include "vx/db/patients/patients.hpp"

#include <gtest/gtest.h>

#include "patient_fixture.hpp"
#include "vx/db/clinic/file_number.hpp"

namespace vx::db {
namespace {

using namespace vx::db::testing;

const std::string kPhoneA = "+201001234567";
const std::string kPhoneB = "+201112223333";
const std::string kPhoneC = "+20223456789";

// Sets the name and phones alone. An update saves the whole form, so a field left out here, such
// as the address, is cleared on a patient that had one.
PatientInput patient_form(std::string name_en, std::vector<PhoneInput> phones = {}) {
  PatientInput in;
  in.name_en = std::move(name_en);
  in.phones = std::move(phones);
  return in;
}

class PatientsTest : public PatientFixture {
 protected:
  DbResult<CreatedPatient> create(const PatientInput& in) {
    return as_owner([&](WriteTx& tx) { return create_patient_record(tx, in, clock_); });
  }
  // Flattens the result to text, "ok" or the error's code, so a refusal can be compared directly
  // with the expected word.
  std::string update(const std::string& id, const PatientInput& in) {
    return outcome(as_owner([&](WriteTx& tx) { return update_patient_record(tx, id, in, clock_); }));
  }
  std::string erase(const std::string& id) {
    return outcome(as_owner([&](WriteTx& tx) { return delete_patient(tx, id); }));
  }
  // Asks the guard alone, on a reader connection and without a write transaction, so its answer
  // can be set beside what update gives for the same id.
  std::string unmerged(const std::string& id) {
    auto c = db_->lock_reader();
    return outcome(require_unmerged_patient(*c, id));
  }
  // id-free summary of the patient's phones: e164/label/primary/sort, live ones first by sort.
  std::string phones(const std::string& id) {
    // The sort key deleted_at IS NOT NULL is 0 for a live row and 1 for a deleted one, which puts
    // deleted rows last. A missing label shows as '-', so a first mobile reads
    // "+201001234567/mobile/1/0".
    return q("SELECT group_concat(x, ' ') FROM (SELECT e164 || '/' || coalesce(label, '-') || '/' || is_primary || "
             "'/' || sort || (CASE WHEN deleted_at IS NULL THEN '' ELSE '/deleted' END) AS x FROM patient_phones "
             "WHERE patient_id = '" + id + "' ORDER BY deleted_at IS NOT NULL, sort, e164)");
  }
  // Deleted rows are not filtered out, so the patient should have had the number in one row only
  // for the answer to be unambiguous.
  std::string phone_id(const std::string& patient, const std::string& e164) {
    return q("SELECT id FROM patient_phones WHERE patient_id = '" + patient + "' AND e164 = '" + e164 + "'");
  }
  // The next creation takes n + 1: after 41 the first patient gets 42.
  void set_last_issued(std::int64_t n) {
    apply_as_remote("UPDATE file_number_state SET last_issued = " + std::to_string(n));
  }
  vx::platform::ManualClock clock_{1717200000000};  // 2024-06-01T00:00:00Z
};

TEST_F(PatientsTest, OnlyALiveUnmergedPatientMayBeChanged) {
  const std::string live = add_patient(patient_id(1), {{"name_en", text("Live")}});
  const std::string merged = add_patient(patient_id(2), {{"name_en", text("Merged")}});
  const std::string deleted = add_patient(patient_id(3), {{"name_en", text("Deleted")}});
  set_merged(merged, live);
  remove("patients", deleted);
  struct Case {
    std::string id;
    std::string outcome;
  };
  // A deleted patient and an id that never existed give the same "not found"; only a merged one is
  // told apart.
  for (const Case& c : std::vector<Case>{{live, "ok"},
                                         {merged, "patient_merged"},
                                         {deleted, "not found"},
                                         {"no-such-patient", "not found"}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(unmerged(c.id), c.outcome);
    const std::string write = c.outcome == "ok" ? "ok" : c.outcome;
    EXPECT_EQ(update(c.id, patient_form("Changed")), write);
  }
  // The live patient goes last because the merged one points at it, and its second delete shows
  // that a deleted row counts as missing.
  EXPECT_EQ(erase(merged), "patient_merged");
  EXPECT_EQ(erase(deleted), "not found");
  EXPECT_EQ(erase(live), "ok");
  EXPECT_EQ(erase(live), "not found") << "a second delete";
}

TEST_F(PatientsTest, CreationIssuesConsecutiveNumbersAndStoresThePhonesInOrder) {
  set_last_issued(41);
  auto first = create(patient_form("Sara"));
  // Typed in local form with a padded label: the numbers come back in E.164, the label trimmed,
  // the first phone primary with sort 0 and the second not primary with sort 1.
  auto second = create(patient_form("Mona", {{"01001234567", " mobile "}, {"0223456789", {}}}));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->file_number, 42);
  EXPECT_EQ(second->file_number, 43);
  EXPECT_EQ(qi("SELECT last_issued FROM file_number_state"), 43);
  EXPECT_EQ(q("SELECT file_number || ' ' || name_en FROM patients WHERE id = '" + second->id + "'"), "43 Mona");
  EXPECT_EQ(phones(second->id), "+201001234567/mobile/1/0 +20223456789/-/0/1");
  // In the text form of a UUID, index 14 follows eight digits, a dash, four digits and a dash, so
  // it holds the version: 7 here.
  EXPECT_EQ(second->id[14], '7');
  const auto n = notes();
  // Guards the n.size() - 2 index below, which would wrap around on a shorter list.
  ASSERT_GE(n.size(), 2u);
  // Each creation sends one notice naming the tables it touched. Sara has no phones, so hers lacks
  // patient_phones.
  EXPECT_EQ(n[n.size() - 2], (std::vector<std::string>{"file_number_state", "patients"}));
  EXPECT_EQ(n.back(), (std::vector<std::string>{"file_number_state", "patient_phones", "patients"}));
}

TEST_F(PatientsTest, CreationIsRefusedOffTheIssuerAfterValidation) {
  // Adds a second active device for the cases to name as the issuer or as the target of a
  // hand-off.
  apply_as_remote(
      "INSERT INTO devices (id, org_id, created_at, created_by_device, updated_at, updated_by_device, hlc, status) "
      "SELECT 'dev-t', org_id, 1, 'dev-t', 1, 'dev-t', hlc_last, 'active' FROM local_device");
  struct Case {
    const char* what;
    std::function<void()> arrange;
    PatientInput form;
    std::string outcome;
  };
  const auto other_issuer = [&] { apply_as_remote("UPDATE file_number_state SET issuer_device_id = 'dev-t'"); };
  const auto handoff = [&] {
    // A failed ASSERT here leaves only the lambda, so the case would still go on to its own
    // expectation.
    ASSERT_TRUE(as_owner([](WriteTx& tx) { return begin_issuer_handoff(tx, "dev-t"); }));
  };
  // The second case fixes the order of the checks: a blank name on a device that is not the issuer
  // reports name_required, so the form is validated before the issuer is looked at.
  const std::vector<Case> cases = {
      {"another device issues", other_issuer, patient_form("Sara"), "not_issuer"},
      {"another device issues, the form is invalid", other_issuer, patient_form("  "), "name_required"},
      {"a hand-off is pending", handoff, patient_form("Sara"), "issuer_handoff_pending"},
      {"no issuer state", [&] { apply_as_remote("UPDATE file_number_state SET deleted_at = 1"); }, patient_form("Sara"),
       "not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Puts the issuer state back before each case, since the cases share one store and would
    // otherwise inherit the previous hand-off or issuer. It must run before arrange.
    apply_as_remote("UPDATE file_number_state SET issuer_device_id = (SELECT device_id FROM local_device), "
                    "handoff_to_device_id = NULL, handoff_at_number = NULL, deleted_at = NULL");
    c.arrange();
    EXPECT_EQ(outcome(create(c.form)), c.outcome);
  }
  EXPECT_EQ(qi("SELECT count(*) FROM patients"), 0);
}

TEST_F(PatientsTest, StrongLookAlikesAreRecordedAsPairsAndSoftOnesAreNot) {
  const std::string existing = add_patient(patient_id(1), {{"name_en", text("Karim Fathy")}}, {kPhoneA});
  // The name differs from the existing patient's, so the phone alone makes the pair. The spaced
  // local number matches the stored +201001234567, and the reason records its national form,
  // 01001234567.
  auto by_phone = create(patient_form("Omar Said", {{"010 0123 4567", {}}}));
  ASSERT_TRUE(by_phone) << db_error_display(by_phone.error());
  EXPECT_EQ(q("SELECT status || ' ' || detected_by || ' ' || score || ' ' || reasons FROM duplicate_candidates"),
            R"(open create 600 [{"kind":"phone","national":"01001234567"}])");
  EXPECT_EQ(notes().back(),
            (std::vector<std::string>{"duplicate_candidates", "file_number_state", "patient_phones", "patients"}));
  // Same name but no phone: creation succeeds and the count stays at the one pair from the phone
  // match.
  auto by_name = create(patient_form("Karim Fathy"));
  ASSERT_TRUE(by_name);
  EXPECT_EQ(qi("SELECT count(*) FROM duplicate_candidates"), 1) << "a soft match records nothing";
}

TEST_F(PatientsTest, AFailedPairRecordUndoesTheWholeCreation) {
  add_patient(patient_id(1), {{"name_en", text("Karim Fathy")}}, {kPhoneA});
  set_last_issued(41);
  // A TEMP trigger is visible only to the connection that made it, hence the writer. It aborts the
  // pair insert alone, so the patient, phone and number writes have no failure of their own.
  ASSERT_TRUE(db_->lock_writer()->exec(
      "CREATE TEMP TRIGGER refuse_pairs BEFORE INSERT ON duplicate_candidates BEGIN SELECT RAISE(ABORT, 'no'); END"));
  auto r = create(patient_form("Omar Said", {{kPhoneA, {}}}));
  ASSERT_FALSE(r);
  // The one patient and one phone left are those added at the start. The counter is back at 41 as
  // well, so the failed creation uses up no file number.
  EXPECT_EQ(qi("SELECT count(*) FROM patients"), 1);
  EXPECT_EQ(qi("SELECT count(*) FROM patient_phones"), 1);
  EXPECT_EQ(qi("SELECT count(*) FROM duplicate_candidates"), 0);
  EXPECT_EQ(qi("SELECT last_issued FROM file_number_state"), 41);
}

TEST_F(PatientsTest, UpdateReconcilesThePhoneListRowByRow) {
  auto created = create(patient_form("Sara", {{kPhoneA, "home"}, {kPhoneB, "work"}}));
  ASSERT_TRUE(created);
  const std::string id = created->id;
  const std::string b_row = phone_id(id, kPhoneB);
  // One phone of each kind: A is left out and so deleted, B is kept but moves from second to first
  // and loses its label, and C is new.
  PatientInput edit = patient_form(" Sara Ali ", {{kPhoneB, {}}, {kPhoneC, "clinic"}});
  edit.address = "Giza";
  ASSERT_EQ(update(id, edit), "ok");
  // B takes over primary and sort 0. A's deleted row keeps the label, primary flag and sort it
  // had, so primary is unique only among live rows.
  EXPECT_EQ(phones(id), "+201112223333/-/1/0 +20223456789/clinic/0/1 +201001234567/home/1/0/deleted");
  EXPECT_EQ(phone_id(id, kPhoneB), b_row) << "a kept number keeps its row";
  // The name is trimmed and the file number stays as issued; the notice below accordingly has no
  // file_number_state.
  EXPECT_EQ(q("SELECT name_en || '|' || address || '|' || file_number FROM patients WHERE id = '" + id + "'"),
            "Sara Ali|Giza|" + std::to_string(created->file_number));
  EXPECT_EQ(notes().back(), (std::vector<std::string>{"patient_phones", "patients"}));

  // An empty phone list is an instruction to remove them all, not to leave them alone.
  ASSERT_EQ(update(id, patient_form("Sara Ali")), "ok");
  EXPECT_EQ(qi("SELECT count(*) FROM patient_phones WHERE patient_id = '" + id + "' AND deleted_at IS NULL"), 0);
  EXPECT_EQ(q("SELECT address IS NULL FROM patients WHERE id = '" + id + "'"), "1") << "a blank field clears";
  EXPECT_EQ(update(id, patient_form("")), "name_required");
}

TEST_F(PatientsTest, TheProbeCopiesWhatPatientsAreComparedOn) {
  NormalizedPatient p;
  p.name_ar = "سارة";
  p.name_en = "Sara";
  p.national_id = "29001010123467";
  p.date_of_birth = "1990-01-01";
  // B before A is not sorted order, so the expectation shows that the probe keeps the form's order
  // and takes the numbers without their labels.
  p.phones = {{kPhoneB, "x"}, {kPhoneA, {}}};
  p.address = "Giza";
  const DuplicateProbe probe = make_duplicate_probe(p);
  EXPECT_EQ(probe.phones, (std::vector<std::string>{kPhoneB, kPhoneA}));
  EXPECT_EQ(probe.name_ar, p.name_ar);
  EXPECT_EQ(probe.name_en, p.name_en);
  EXPECT_EQ(probe.national_id, p.national_id);
  EXPECT_EQ(probe.date_of_birth, p.date_of_birth);
}

}  // namespace
}  // namespace vx::db
