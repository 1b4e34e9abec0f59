/*
 * Tests importing, listing and updating clinical images, together with the blob files that decide
 * whether an image can be shown. Most of it is one table of closures run in order against a single
 * database; each returns a text that packs several observations into one comparison. Later cases
 * reuse images imported by earlier ones, chiefly "edit", and the hand-set clock only moves
 * forward, so cases cannot be freely reordered. A second test counts the change notices sent for
 * each import.
 */
#include "vx/db/clinical/clinical_images.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>

#include "clinical_fixture.hpp"
#include "vx/db/store/blobs.hpp"

namespace vx::db::testing {
namespace {

class ClinicalImagesTest : public ClinicalFixture {
 protected:
  // The process is put in a zone other than the clinic's Cairo before the clinic is opened. A date
  // taken from the machine's local time would then differ from the clinic's date, which the
  // midnight case relies on.
  void SetUp() override {
    ::setenv("TZ", "America/New_York", 1);
    ::tzset();
    ClinicalFixture::SetUp();
    // Two patients are needed so that a visit of the wrong one can be offered to an update, and a
    // second visit of the same patient keeps the ordering case apart from the other images.
    patient_ = add_patient();
    other_patient_ = add_patient();
    visit_ = add_visit(patient_);
    second_visit_ = add_visit(patient_);
    foreign_visit_ = add_visit(other_patient_);
    blobs_ = root_ / "blobs";
  }

  static std::string hash(char c) { return std::string(64, c); }

  // Writes only the file at its blob path. Its content does not match the hash, which is fine here
  // because listing looks at whether the file is there, not at what it holds.
  void store_file(const std::string& h) {
    const auto path = blob_file_path(blobs_, h);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "sealed";
  }

  // The default file 'a' is never stored by any case, so images made with the defaults list as
  // absent. `preview` is the hash of a separate rendering, used for the TIFF.
  NewClinicalImage image(const std::string& id, const std::string& mime = "image/jpeg", char file = 'a',
                         std::optional<char> preview = std::nullopt) {
    return {.id = id,
            .patient_id = patient_,
            .visit_id = visit_,
            .tooth = SqlValue{std::int64_t{16}},
            .kind = ImageKind::Xray,
            .sha256 = hash(file),
            .preview_sha256 = preview ? std::optional<std::string>(hash(*preview)) : std::nullopt,
            .mime = mime,
            .size_bytes = 2048,
            .original_name = "scan.jpg",
            .title = std::string("Bitewing")};
  }

  // Takes the database handle rather than a transaction, since each import runs in one of its own;
  // it therefore does not belong inside a `write` or `as` lambda.
  std::string import(const NewClinicalImage& img) {
    return outcome(insert_clinical_image(*db_, Actor{owner(), WriteSource::Ui}, img));
  }

  // `filter` is the tail of the SQL condition with ?1 standing for `value`, and may carry an ORDER
  // BY. A failed list is reported as a test failure and comes back empty.
  std::vector<ClinicalImage> listing(const std::string& filter, const std::string& value) {
    auto c = db_->lock_reader();
    auto r = list_images(*c, blobs_, filter, value);
    EXPECT_TRUE(r) << db_error_display(r.error());
    return r ? *r : std::vector<ClinicalImage>{};
  }
  // Same query, but the error comes back as text, for the case that expects the list to fail.
  std::string list_outcome(const std::string& filter, const std::string& value) {
    auto c = db_->lock_reader();
    return outcome(list_images(*c, blobs_, filter, value));
  }
  std::vector<ClinicalImage> of_visit(const std::string& visit) {
    return listing("visit_id = ?1 ORDER BY created_at DESC, id", visit);
  }
  std::vector<ClinicalImage> of_patient() { return listing("patient_id = ?1 ORDER BY created_at DESC, id", patient_); }

  // One listed image: "kind mime view available title visit tooth takenOn notes".
  std::string listed(const std::string& id) {
    // Searches the patient's own list, so a deleted image gives "not listed". The fixture's visit
    // id is new on each run and is therefore printed as "visit".
    for (const auto& img : of_patient())
      if (img.id == id) {
        auto opt = [](const std::optional<std::string>& t) { return t ? *t : std::string("null"); };
        return std::string(image_kind_text(img.kind)) + " " + img.mime + " " + img.view_mime + " " +
               (img.available ? "available" : "absent") + " " + opt(img.title) + " " +
               (img.visit_id == visit_ ? "visit" : opt(img.visit_id)) + " " +
               (img.tooth ? std::to_string(*img.tooth) : "null") + " " + opt(img.taken_on) + " " + opt(img.notes);
      }
    return "not listed";
  }

  std::string update(const std::string& id, ImageUpdate u) {
    return outcome(as(owner(), [&](WriteTx& tx) { return update_clinical_image(tx, id, u); }));
  }

  std::vector<std::string> ids(const std::vector<ClinicalImage>& list) {
    std::vector<std::string> out;
    for (const auto& img : list) out.push_back(img.id);
    return out;
  }

  std::string patient_, other_patient_, visit_, second_visit_, foreign_visit_;
  std::filesystem::path blobs_;
};

TEST_F(ClinicalImagesTest, EdgeCasesOfInsertListAndUpdate) {
  // The visit id is padded on purpose: the update has to trim it before looking the visit up.
  // Cases copy this update and change one or two fields.
  const ImageUpdate keep{.visit_id = " " + visit_ + " ", .title = "Bitewing", .tooth = 16, .kind = ImageKind::Xray,
                         .notes = "n"};
  struct Case {
    const char* label;
    std::function<std::string()> run;
    std::string expect;
  } cases[] = {
      {"a TIFF whose PNG rendering is absent, then present",
       [&] {
         // The TIFF is shown through its PNG rendering, so storing only the original 'b' leaves it
         // absent; it becomes available once 'c' exists.
         const std::string r = import(image("tiff", "image/tiff", 'b', 'c'));
         store_file(hash('b'));
         const std::string before = listed("tiff");
         store_file(hash('c'));
         return r + " | " + before + " | " + listed("tiff");
       },
       "ok | xray image/tiff image/png absent Bitewing visit 16 2030-01-15 null | "
       "xray image/tiff image/png available Bitewing visit 16 2030-01-15 null"},
      {"a synced image whose blob arrives later",
       [&] {
         import(image("jpeg", "image/jpeg", 'd'));
         const std::string before = listed("jpeg");
         store_file(hash('d'));
         return before + " | " + listed("jpeg");
       },
       "xray image/jpeg image/jpeg absent Bitewing visit 16 2030-01-15 null | "
       "xray image/jpeg image/jpeg available Bitewing visit 16 2030-01-15 null"},
      {"a hash that is not 64 characters is absent",
       [&] {
         // The file does exist under "abcd", so absence here comes from the length of the hash and
         // not from a missing file.
         auto img = image("short");
         img.sha256 = "abcd";
         store_file("abcd");
         import(img);
         // 34 characters reach just past "absent ", leaving out the fields this case is not about.
         return listed("short").substr(0, 34);
       },
       "xray image/jpeg image/jpeg absent "},
      {"the same file twice",
       [&] {
         import(image("twice-1", "image/png", 'e'));
         import(image("twice-2", "image/png", 'e'));
         return q("SELECT count(*) FROM clinical_images WHERE sha256 = '" + hash('e') + "' AND deleted_at IS NULL");
       },
       "2"},
      {"a deleted image lists nowhere and cannot be updated",
       [&] {
         import(image("gone"));
         write([&](WriteTx& tx) { return soft_delete_row(tx, "clinical_images", "gone"); });
         const bool in_visit = std::ranges::count(ids(of_visit(visit_)), "gone") > 0;
         return listed("gone") + " " + (in_visit ? "in visit" : "not in visit") + " " + update("gone", keep);
       },
       "not listed not in visit not found"},
      {"newest first, ties by id",
       [&] {
         // "tie-b" is imported before "tie-a" in the same millisecond, and the expected order has
         // "tie-a" first, so equal times are settled by id and not by insertion.
         set_now(now() + kHour);
         for (const char* id : {"tie-b", "tie-a"}) {
           auto img = image(id);
           img.visit_id = second_visit_;
           import(img);
         }
         // One millisecond later is enough to put this image ahead of the tied pair.
         set_now(now() + 1);
         auto img = image("tie-later");
         img.visit_id = second_visit_;
         import(img);
         std::string out;
         for (const auto& id : ids(of_visit(second_visit_))) out += id + " ";
         return out;
       },
       "tie-later tie-a tie-b "},
      {"the patient list holds images with and without a visit",
       [&] {
         auto loose = image("loose");
         loose.visit_id.reset();
         import(loose);
         auto foreign = image("foreign");
         foreign.patient_id = other_patient_;
         import(foreign);
         // One digit per image: the loose one, "tie-a" from the second visit and "tiff" from the
         // first are each listed once, and the other patient's image not at all, giving "1110".
         const auto all = ids(of_patient());
         return std::to_string(std::ranges::count(all, "loose")) + std::to_string(std::ranges::count(all, "tie-a")) +
                std::to_string(std::ranges::count(all, "tiff")) + std::to_string(std::ranges::count(all, "foreign"));
       },
       "1110"},
      {"a visit of spaces detaches; no notes clears them",
       [&] {
         import(image("edit"));
         const std::string first = update("edit", keep);
         const std::string noted = listed("edit");
         // `notes` is not set here, and an update writes all its fields, so the "n" saved by the
         // first update is cleared.
         const std::string second =
             update("edit", {.visit_id = "  ", .title = "Bitewing", .tooth = 16, .kind = ImageKind::Photo});
         return first + " " + noted + " | " + second + " " + listed("edit");
       },
       "ok xray image/jpeg image/jpeg absent Bitewing visit 16 2030-01-15 n | "
       "ok photo image/jpeg image/jpeg absent Bitewing null 16 2030-01-15 null"},
      {"teeth 55, 56, 19, 90",
       [&] {
         std::string out;
         // In FDI numbering 55 is a primary molar. Primary quadrants stop at 5, permanent ones at
         // 8, and there is no quadrant 9, so the other three are refused. Reading the column after
         // each try shows that a refusal leaves 55 in place.
         for (std::uint8_t t : {55, 56, 19, 90}) {
           auto u = keep;
           u.tooth = t;
           const std::string r = update("edit", u);
           out += r + " " + col("clinical_images", "edit", "tooth_fdi") + " ";
         }
         return out;
       },
       "ok 55 invalid_tooth 55 invalid_tooth 55 invalid_tooth 55 "},
      {"no tooth clears it",
       [&] {
         auto u = keep;
         u.tooth.reset();
         const std::string r = update("edit", u);
         return r + " " + col("clinical_images", "edit", "tooth_fdi");
       },
       "ok NULL"},
      {"another patient's visit, then a deleted one, checked before the tooth",
       [&] {
         auto u = keep;
         u.visit_id = foreign_visit_;
         // Tooth 19 is invalid in both updates, so getting a visit error instead of
         // "invalid_tooth" proves that the visit is checked first.
         u.tooth = 19;
         const std::string foreign = update("edit", u);
         const std::string gone_visit = add_visit(patient_);
         write([&](WriteTx& tx) { return soft_delete_row(tx, "visits", gone_visit); });
         u.visit_id = gone_visit;
         const std::string gone = update("edit", u);
         // 48 characters end right after "visit", which shows that neither refused update moved
         // the image.
         return foreign + " " + gone + " " + listed("edit").substr(0, 48);
       },
       "visit_patient_mismatch not found xray image/jpeg image/jpeg absent Bitewing visit"},
      {"a title of spaces is NULL and the row is labelled by its file name",
       [&] {
         auto u = keep;
         u.title = " \t";
         const std::string r = update("edit", u);
         // The second query uses the file name in place of the missing title, giving "scan.jpg".
         return r + " " + col("clinical_images", "edit", "title") + " " +
                q("SELECT coalesce(title, original_name) FROM clinical_images WHERE id = 'edit'");
       },
       "ok NULL scan.jpg"},
      {"an import just after the clinic's midnight",
       [&] {
         set_now(kClinicalStart + 22 * kHour + 1);  // 2030-01-16 00:00:00.001 in Cairo, still the 15th in New York
         auto img = image("midnight");
         img.title = " Bitewing ";
         import(img);
         return col("clinical_images", "midnight", "taken_on") + " " +
                col("clinical_images", "midnight", "title");  // nothing is trimmed on import
       },
       "2030-01-16  Bitewing "},
      {"a stored NULL kind lists as other",
       [&] {
         // Inserted straight into the table, since `image` always sets a kind. The hash of 'f' is
         // used nowhere else, so only this row adds to the text.
         insert("clinical_images", {{"patient_id", patient_}, {"sha256", hash('f')}, {"kind", SqlValue{}}});
         std::string kinds;
         for (const auto& img : of_patient())
           if (img.sha256 == hash('f')) kinds += image_kind_text(img.kind);
         return kinds;
       },
       "other"},
      {"a NULL sha256 fails the list",
       [&] {
         // Has to stay the last case: one row without a hash makes the patient's whole list fail,
         // and every later call to `of_patient` would fail with it.
         insert("clinical_images", {{"patient_id", patient_}, {"kind", std::string("photo")}});
         return list_outcome("patient_id = ?1 ORDER BY created_at DESC, id", patient_);
       },
       "required text is NULL"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.run(), c.expect) << c.label;
}

TEST_F(ClinicalImagesTest, EachInsertCommitsAloneWithOneNotice) {
  // The fixture's own writes may already have sent notices, so only those after this point are
  // counted.
  const std::size_t before = notes().size();
  ASSERT_EQ(import(image("one")), "ok");
  ASSERT_EQ(import(image("two")), "ok");
  auto all = notes();
  // ASSERT stops the test here if a notice is missing, since the lines below index into the list.
  ASSERT_EQ(all.size(), before + 2);
  EXPECT_EQ(all[before], std::vector<std::string>{"clinical_images"});
  EXPECT_EQ(all[before + 1], std::vector<std::string>{"clinical_images"});
  // A refused insert rolls back and announces nothing.
  EXPECT_NE(import(image("one")), "ok");
  // The second "one" reuses an existing id, and its rollback must leave the count where the two
  // good imports put it.
  EXPECT_EQ(notes().size(), before + 2);
  // These columns do not appear in `listed`, so they are read directly. An import without notes
  // stores NULL, and the creator comes from the `Actor` passed in.
  EXPECT_EQ(col("clinical_images", "one", "size_bytes"), "2048");
  EXPECT_EQ(col("clinical_images", "one", "notes"), "NULL");
  EXPECT_EQ(col("clinical_images", "one", "created_by_user"), owner());
}

}  // namespace
}  // namespace vx::db::testing
