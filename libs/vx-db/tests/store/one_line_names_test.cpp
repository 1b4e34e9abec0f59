// Every name the store keeps is held to one line by the same rule, whichever
// writer takes it: a control character is refused with the same code and
// nothing is written; a tab or a line end folds to a space; a direction
// control is removed; and every name has a bound.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "clinical/clinical_fixture.hpp"
#include "vx/db/billing/payment_methods.hpp"
#include "vx/db/clinic/credentials.hpp"
#include "vx/db/clinic/devices.hpp"
#include "vx/db/clinic/org_profile.hpp"
#include "vx/db/clinical/clinical_images.hpp"
#include "vx/db/clinical/note_templates.hpp"
#include "vx/db/clinical/plan_edits.hpp"
#include "vx/db/clinical/plan_phases.hpp"
#include "vx/db/clinical/procedure_catalog.hpp"
#include "vx/db/patients/attachments.hpp"
#include "vx/db/patients/patient_categories.hpp"
#include "vx/db/patients/patients.hpp"
#include "vx/db/scheduling/chairs.hpp"
#include "vx/db/scheduling/doctors.hpp"
#include "vx/db/scheduling/message_templates.hpp"
#include "vx/db/scheduling/walk_ins.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/platform/clock.hpp"

namespace vx::db::testing {
namespace {

// Runs the same rules over a table of writers: a test loops over writers(), writes a name through
// the real save function and reads the stored column back. A new kind of name is covered by adding
// one entry to that table.
class OneLineNamesTest : public ClinicalFixture {
 protected:
  // One writer of one name: it writes `name` and gives the id of the row
  // whose `column` of `table` holds it.
  struct Writer {
    // Names the writer in failure messages and is also the key of the `bounds` map in
    // EveryNameHoldsItsBound. If the text changes in one place alone, the lookup misses and the
    // test falls back to kMaxNameChars.
    std::string what;
    std::string table;
    std::string column;
    // Called several times on the same Writer, so it must work again after a refusal and after a
    // success. The id it gives back is used to read the stored name.
    std::function<DbResult<std::string>(WriteTx&, const std::string&)> write;
  };

  // Some save functions do not return the id of the row. This passes their error on unchanged and
  // replaces a success with the id the writer already knows.
  template <class T>
  static DbResult<std::string> id_or_error(const DbResult<T>& r, const std::string& id) {
    if (!r) return std::unexpected(r.error());
    return id;
  }

  // A writer of a new row by `save(tx, std::nullopt, input)`: `input` is
  // `base` with the name in `field`.
  template <class Input, class Field>
  static auto saving(DbResult<std::string> (*save)(WriteTx&, const std::optional<std::string>&, const Input&),
                     Field Input::*field, Input base = {}) {
    // Everything is captured by copy because the closure outlives this call. `base` is copied
    // again on each write, so one name cannot carry over into the next; nullopt in place of an id
    // makes each write a new row.
    return [save, field, base](WriteTx& tx, const std::string& n) {
      Input input = base;
      input.*field = n;
      return save(tx, std::nullopt, input);
    };
  }

  // Each call inserts its own patient, plan, user, attachment and image, which the updating
  // writers then change. Call it once per test, inside its loop: the ids caught in the closures
  // belong to the rows of that call.
  std::vector<Writer> writers() {
    const std::string patient = add_patient();
    const std::string plan = add_plan(patient);
    const std::string user = add_user("reception", "2468");
    const std::string attachment = insert("attachments", {{"patient_id", patient},
                                                          {"kind", std::string("pdf")},
                                                          {"sha256", std::string(64, 'a')},
                                                          {"mime", std::string("application/pdf")},
                                                          {"size_bytes", std::int64_t{10}},
                                                          {"original_name", std::string("x.pdf")},
                                                          {"title", std::string("x")}});
    const std::string image = insert("clinical_images", {{"patient_id", patient}, {"kind", std::string("xray")}});
    const std::string device = db_->device_id();
    const std::string org = std::string(kOrgId);
    // `doctor` leaves the names open for the writer that tests them. The specialty writer starts
    // from `named_doctor`, so that a missing name cannot be what refuses the save.
    DoctorInput doctor;
    doctor.color = "#1f5f8b";
    DoctorInput named_doctor = doctor;
    named_doctor.name_en = "Dr Hany";
    TemplateInput custom_template;
    custom_template.purpose = TemplatePurpose::Custom;
    custom_template.body_en = "Hello";
    return {
        {"the computer's name", "devices", "name",
         [device](WriteTx& tx, const std::string& n) { return id_or_error(rename_device(tx, device, n), device); }},
        {"the clinic's Arabic name", "org_profile", "name_ar",
         [org](WriteTx& tx, const std::string& n) {
           // The name not under test gets a fixed valid value, so a refusal can come just from
           // `n`. The entry for the English name does the same the other way round.
           OrgProfile p;
           p.name_ar = n;
           p.name_en = "Nile Clinic";
           return id_or_error(save_org_profile(tx, p), org);
         }},
        {"the clinic's English name", "org_profile", "name_en",
         [org](WriteTx& tx, const std::string& n) {
           OrgProfile p;
           p.name_ar = "عيادة النيل";
           p.name_en = n;
           return id_or_error(save_org_profile(tx, p), org);
         }},
        {"a user's display name", "users", "display_name_en",
         [user](WriteTx& tx, const std::string& n) {
           UserUpdate u;
           u.display_name_en = n;
           return id_or_error(update_user(tx, user, u), user);
         }},
        {"a new user's display name", "users", "display_name_ar",
         [made = 0](WriteTx& tx, const std::string& n) mutable -> DbResult<std::string> {
           // The counter gives each attempt a new login name, desk1, desk2 and so on, so that a
           // second user does not collide with the one before.
           NewUser u{"desk" + std::to_string(++made), n, std::nullopt, SecretKind::Pin, "1357", std::nullopt};
           // The check of the name comes before create_user, which takes the checked result. A
           // refusal at this step has to be handed on as the writer's own error.
           auto checked = validate_new_credentials(std::move(u));
           if (!checked) return std::unexpected(checked.error());
           const std::string id = vx::core::new_uuid7_text();
           return id_or_error(create_user(tx, id, *checked, false), id);
         }},
        {"a patient's name", "patients", "name_ar",
         [](WriteTx& tx, const std::string& n) -> DbResult<std::string> {
           PatientInput in;
           in.name_ar = n;
           const vx::platform::SystemClock clock;
           auto made = create_patient_record(tx, in, clock);
           if (!made) return std::unexpected(made.error());
           return made->id;
         }},
        {"a phone's label", "patient_phones", "label",
         [](WriteTx& tx, const std::string& n) -> DbResult<std::string> {
           // The patient has a valid name and exactly one phone, so the label is the one value
           // under test and the query below finds a single row.
           PatientInput in;
           in.name_en = "Mona";
           in.phones = {PhoneInput{"01001234567", n}};
           const vx::platform::SystemClock clock;
           auto made = create_patient_record(tx, in, clock);
           if (!made) return std::unexpected(made.error());
           // Creating the patient gives back the patient's id, but the label is stored in a row of
           // patient_phones, so that row's id has to be looked up.
           auto st = tx.conn.prepare("SELECT id FROM patient_phones WHERE patient_id = ?1");
           if (!st || !st->bind_text(1, made->id) || !st->step()) return std::unexpected(DbError::not_found());
           return st->column_text(0);
         }},
        {"a patient category", "patient_categories", "name_en",
         [](WriteTx& tx, const std::string& n) {
           CategoryForm f;
           f.name_en = n;
           return create_category(tx, f);
         }},
        {"a doctor's name", "doctors", "name_en", saving(save_doctor, &DoctorInput::name_en, doctor)},
        {"a doctor's specialty", "doctors", "specialty", saving(save_doctor, &DoctorInput::specialty, named_doctor)},
        {"a chair", "chairs", "name_ar", saving(save_chair, &ChairInput::name_ar)},
        {"a procedure", "procedures_catalog", "name_en", saving(save_procedure, &ProcedureInput::name_en)},
        {"a procedure's code", "procedures_catalog", "code",
         saving(save_procedure, &ProcedureInput::code, {.name_en = "Scaling"})},
        {"a procedure category", "procedure_categories", "name_ar",
         saving(save_procedure_category, &ProcedureCategoryInput::name_ar)},
        {"a payment method", "payment_methods", "name_en",
         saving(save_payment_method, &PaymentMethodInput::name_en)},
        {"a message template", "message_templates", "name",
         saving(save_message_template, &TemplateInput::name, custom_template)},
        {"a note template", "note_templates", "title",
         saving(save_note_template, &NoteTemplateInput::title, {.body_en = "Findings:"})},
        {"a new plan's title", "treatment_plans", "title",
         [patient](WriteTx& tx, const std::string& n) {
           return create_treatment_plan(tx, patient, n, std::nullopt, std::nullopt);
         }},
        {"a plan's title", "treatment_plans", "title",
         [plan](WriteTx& tx, const std::string& n) {
           PlanInput p;
           p.title = n;
           return id_or_error(update_plan(tx, plan, p), plan);
         }},
        {"a plan's phase", "treatment_plan_phases", "name",
         [plan](WriteTx& tx, const std::string& n) { return add_plan_phase(tx, plan, n); }},
        {"an attachment's title", "attachments", "title",
         [attachment](WriteTx& tx, const std::string& n) {
           return id_or_error(update_attachment_meta(tx, attachment, n, std::nullopt), attachment);
         }},
        {"an image's title", "clinical_images", "title",
         [image](WriteTx& tx, const std::string& n) {
           ImageUpdate u;
           u.title = n;
           // The image was inserted as an x-ray; the update carries a kind as well, so the same
           // one is given and the title alone changes.
           u.kind = ImageKind::Xray;
           return id_or_error(update_clinical_image(tx, image, u), image);
         }},
        {"a walk-in's name", "appointments", "walkin_name",
         [](WriteTx& tx, const std::string& n) {
           WalkInInput w;
           w.walkin_name = n;
           return add_walk_in(tx, w, 15);
         }},
    };
  }

  // Looks for a part and not for the whole name, so a shortened or altered remainder is found too.
  // A NULL column gives NULL and is not counted. `part` goes into the SQL as it is and must not
  // hold a single quote.
  std::int64_t rows_naming(const Writer& w, const std::string& part) {
    return std::stoll(q("SELECT count(*) FROM " + w.table + " WHERE instr(" + w.column + ", '" + part + "') > 0"));
  }
};

TEST_F(OneLineNamesTest, EveryNameRefusesControlCharacters) {
  using namespace std::string_literals;
  // The `s` suffix keeps the length, without which "\0" would be an empty string. U+009B takes two
  // bytes in UTF-8, neither of them below 0x20, so a test for low bytes alone would miss it.
  const std::string breaking[] = {"\0"s, "\a"s, "\x1b"s, "\x7f"s, "\u009B"s};
  for (const Writer& w : writers()) {
    for (const std::string& bad : breaking) {
      // Joined at run time because a hex escape takes all hex digits that follow: written as one
      // literal, "\x1bdesk" would read the d and e as part of the number.
      const std::string name = "Front" + bad + "desk";
      auto r = as_owner([&](WriteTx& tx) { return w.write(tx, name); });
      ASSERT_FALSE(r) << w.what << " took " << ::testing::PrintToString(name);
      EXPECT_TRUE(r.error().is(DbErrorKind::Validation)) << w.what;
      EXPECT_EQ(r.error().text(), kNotOneLineCode) << w.what << " " << ::testing::PrintToString(bad);
      // "Front" stands before the control character, so this also finds a name that was cut off
      // there, as C string handling would do at a zero byte.
      EXPECT_EQ(rows_naming(w, "Front"), 0) << w.what << " kept a part of " << ::testing::PrintToString(name);
    }
  }
}

// A tab or a line end (typed before the rule, or synced from an older
// computer) is stored as the space it shows as, so that a later save of the
// record is not refused for it.
TEST_F(OneLineNamesTest, EveryNameFoldsTabsAndLineEndsToOneSpace) {
  using namespace std::string_literals;
  // "\r\n" and " \t " are runs that must become one space and not two or three. The last three are
  // Unicode's own line ends, outside ASCII.
  const std::string folding[] = {"\n"s, "\r"s, "\r\n"s, "\t"s, " \t "s, "\v"s, "\f"s, "\u0085"s, "\u2028"s, "\u2029"s};
  for (const Writer& w : writers()) {
    for (const std::string& space : folding) {
      // The tab in front and the line end behind fold to spaces as well and are then trimmed:
      // "\tFront\r\ndesk\n" is stored as "Front desk".
      auto r = as_owner([&](WriteTx& tx) { return w.write(tx, "\tFront" + space + "desk\n"); });
      ASSERT_TRUE(r) << w.what << " " << ::testing::PrintToString(space) << ": " << db_error_display(r.error());
      EXPECT_EQ(col(w.table, *r, w.column), "Front desk") << w.what << " " << ::testing::PrintToString(space);
    }
  }
}

// Every name has a bound: at it the name is kept, one character past it the
// save is refused with the limit beside the code and nothing is written.
TEST_F(OneLineNamesTest, EveryNameHoldsItsBound) {
  // Names with a bound of their own; a writer not listed here is held to kMaxNameChars.
  const std::map<std::string, std::size_t> bounds = {
      {"the computer's name", 80},        {"a message template", kMaxTitleChars},
      {"a note template", kMaxTitleChars}, {"a new plan's title", kMaxLongTitleChars},
      {"a plan's title", kMaxLongTitleChars}, {"a plan's phase", kMaxLongTitleChars},
      {"an image's title", kMaxLongTitleChars}, {"an attachment's title", kMaxFileTitleChars},
      {"a patient's name", 32'767},       {"a phone's label", 32'767},
  };
  for (const Writer& w : writers()) {
    const auto named = bounds.find(w.what);
    const std::size_t bound = named == bounds.end() ? kMaxNameChars : named->second;
    std::string at_bound;
    // One Q and then Arabic letters of two bytes each: 80 characters take 159 bytes. A writer that
    // counted bytes would refuse this name although it is within its bound.
    for (std::size_t i = 0; i < bound; ++i) at_bound += i == 0 ? "Q" : "ب";
    auto kept = as_owner([&](WriteTx& tx) { return w.write(tx, at_bound); });
    ASSERT_TRUE(kept) << w.what << ": " << db_error_display(kept.error());
    EXPECT_EQ(col(w.table, *kept, w.column), at_bound) << w.what;
    // The R in front makes the name one character too long and marks it: the name kept before
    // starts with Q, so "RQ" can occur just in the refused one, even if it was stored cut short.
    auto refused = as_owner([&](WriteTx& tx) { return w.write(tx, "R" + at_bound); });
    ASSERT_FALSE(refused) << w.what << " took " << bound + 1 << " characters";
    EXPECT_EQ(refused.error().text(), kTooLongCode) << w.what;
    EXPECT_EQ(refused.error().limit(), bound) << w.what;
    EXPECT_EQ(rows_naming(w, "RQ"), 0) << w.what;
  }
}

// The order of the two steps matters. Trimming first would take just the last space, because
// U+202E hides the one before "Front"; removing the controls afterwards would leave " Front desk".
TEST_F(OneLineNamesTest, EveryNameLosesItsDirectionControlsAndIsTrimmedAfter) {
  for (const Writer& w : writers()) {
    // Overrides and isolates around and inside, and a space the removal uncovers.
    const std::string name = "\u202E Front\u2066 desk\u2069\u202C ";
    auto r = as_owner([&](WriteTx& tx) { return w.write(tx, name); });
    ASSERT_TRUE(r) << w.what << ": " << db_error_display(r.error());
    EXPECT_EQ(col(w.table, *r, w.column), "Front desk") << w.what;
    // A right-to-left mark reorders nothing beyond itself and stays.
    auto marked = as_owner([&](WriteTx& tx) { return w.write(tx, "\u200Fمكتب"); });
    ASSERT_TRUE(marked) << w.what << ": " << db_error_display(marked.error());
    EXPECT_EQ(col(w.table, *marked, w.column), "\u200Fمكتب") << w.what;
  }
}

TEST_F(OneLineNamesTest, ANameOfDirectionControlsAloneIsNoName) {
  // Removing the four controls leaves one space, and trimming leaves nothing. The name must then
  // count as missing, or a record would be stored under a name nobody can see.
  const std::string only_controls = "\u202B\u2067 \u2069\u202C";
  DbResult<std::string> chair = as_owner([&](WriteTx& tx) {
    ChairInput c;
    c.name_ar = only_controls;
    return save_chair(tx, std::nullopt, c);
  });
  ASSERT_FALSE(chair);
  EXPECT_EQ(chair.error().text(), "name_required");
  // The device has its own code for a missing name, so both codes are checked.
  auto device = as_owner([&](WriteTx& tx) { return rename_device(tx, db_->device_id(), only_controls); });
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().text(), "device_name_required");
}

// A title taken from a file name must not make the import fail. Unlike a typed name, one with a
// line end is not folded but left out, and the image is stored without a title.
TEST_F(OneLineNamesTest, AnImageTitleFromAFileNameThatIsNotOneLineIsLeftOut) {
  const std::string patient = add_patient();
  const struct {
    std::string title;
    std::string stored;
  } cases[] = {{"scan\nleft", "NULL"}, {"scan\u202E", "scan"}, {" scan ", " scan "}};
  for (const auto& c : cases) {
    NewClinicalImage image{.id = vx::core::new_uuid7_text(),
                           .patient_id = patient,
                           .visit_id = std::nullopt,
                           .tooth = SqlValue{},
                           .kind = ImageKind::Photo,
                           .sha256 = std::string(64, 'b'),
                           .preview_sha256 = std::nullopt,
                           .mime = "image/jpeg",
                           .size_bytes = 10,
                           .original_name = c.title + ".jpg",
                           .title = c.title};
    ASSERT_TRUE(insert_clinical_image(*db_, Actor{owner(), WriteSource::Ui}, image)) << c.title;
    EXPECT_EQ(col("clinical_images", image.id, "title"), c.stored) << ::testing::PrintToString(c.title);
  }
}

}  // namespace
}  // namespace vx::db::testing
