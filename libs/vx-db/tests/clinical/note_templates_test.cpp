/*
 * Checks how note templates are saved, ordered and seeded with the starter set. One save helper
 * serves both new and edited templates, and list() reads them back in their sort order, so tests
 * refer to a template by its position. Deleted templates matter in two opposite ways: their sort
 * numbers stay taken, but their titles no longer stop a starter from being loaded again.
 */
#include "vx/db/clinical/note_templates.hpp"

#include <gtest/gtest.h>

#include "clinical_fixture.hpp"

namespace vx::db::testing {
namespace {

class NoteTemplatesTest : public ClinicalFixture {
 protected:
  // Without an id a new template is made and its id returned; with one, that template is replaced.
  DbResult<std::string> save(const std::optional<std::string>& id, NoteTemplateInput input) {
    return as(owner(), [&](WriteTx& tx) { return save_note_template(tx, id, input); });
  }
  DbResult<std::size_t> load_starters() {
    return as(owner(), [&](WriteTx& tx) { return load_starter_note_templates(tx); });
  }
  std::vector<NoteTemplate> list() {
    auto r = list_note_templates(*db_);
    EXPECT_TRUE(r) << db_error_display(r.error());
    return r ? *r : std::vector<NoteTemplate>{};
  }
};

TEST_F(NoteTemplatesTest, SavingChecksTheTitleThenTheBodies) {
  // One body in either language is enough. In the last case title and bodies are all missing and
  // the title is the one reported, which fixes the order of the checks.
  struct Case {
    const char* what;
    NoteTemplateInput input;
    const char* code;
  } cases[] = {
      {"English body only", {"Check-up", std::nullopt, std::string("Fine.")}, "ok"},
      {"Arabic body only", {"فحص", std::string("سليم"), std::nullopt}, "ok"},
      {"both bodies blank", {"Check-up", std::string("  "), std::string("\n")}, "body_required"},
      {"blank title before blank bodies", {"   ", std::nullopt, std::nullopt}, "title_required"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(save(std::nullopt, c.input)), c.code) << c.what;

  // The two accepted cases above left two templates behind, so this one is third in the list.
  // Title and body are trimmed, and a blank procedure id is kept as no value.
  auto id = save(std::nullopt, {"  Review  ", std::string(""), std::string(" Body "), std::string(" ")});
  ASSERT_TRUE(id);
  const auto listed = list();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[2].title, "Review");
  EXPECT_EQ(listed[2].body_ar, std::nullopt);
  EXPECT_EQ(listed[2].body_en, "Body");
  EXPECT_EQ(listed[2].procedure_id, std::nullopt);
  EXPECT_EQ(col("note_templates", *id, "body_ar"), "NULL");
}

TEST_F(NoteTemplatesTest, NewTemplatesSortAfterEveryTemplateThereEverWas) {
  auto first = save(std::nullopt, {"One", std::nullopt, std::string("1")});
  ASSERT_TRUE(first);
  // The highest sort number, 7, now belongs to a template that is deleted next. The new ones have
  // to go on at 8, 9 and 10; looking at live templates alone would start the numbers over.
  apply_as_remote("UPDATE note_templates SET sort = 7 WHERE id = '" + *first + "'");
  write([&](WriteTx& tx) { return soft_delete_row(tx, "note_templates", *first); });
  std::vector<std::string> sorts;
  for (const char* title : {"A", "B", "C"}) {
    auto id = save(std::nullopt, {title, std::nullopt, std::string("x")});
    ASSERT_TRUE(id);
    sorts.push_back(col("note_templates", *id, "sort"));
  }
  EXPECT_EQ(sorts, (std::vector<std::string>{"8", "9", "10"}));

  // An edit keeps the template's place.
  const auto before = list();
  ASSERT_EQ(before.size(), 3u);
  // Saving replaces the whole template apart from its place: the English body is not given, so it
  // is cleared and not kept.
  ASSERT_TRUE(save(before[0].id, {"A, edited", std::string("أ"), std::nullopt}));
  const auto after = list();
  EXPECT_EQ(after[0].id, before[0].id);
  EXPECT_EQ(after[0].title, "A, edited");
  EXPECT_EQ(after[0].body_en, std::nullopt);
  // Saving under a deleted template's id does not bring it back.
  EXPECT_EQ(outcome(save(*first, {"Gone", std::nullopt, std::string("x")})), "not found");
}

TEST_F(NoteTemplatesTest, StartersLoadOnceByExactTitle) {
  const auto counted = load_starters();
  ASSERT_TRUE(counted) << db_error_display(counted.error());
  EXPECT_EQ(*counted, 6u);
  // All six titles are already there, so a second load adds nothing.
  EXPECT_EQ(*load_starters(), 0u);
  auto listed = list();
  ASSERT_EQ(listed.size(), 6u);
  const std::vector<std::string> titles = {"Consultation", "Composite filling", "Root canal treatment",
                                           "Extraction", "Scaling & polishing", "Procedure note"};
  for (std::size_t i = 0; i < titles.size(); ++i) EXPECT_EQ(listed[i].title, titles[i]);
  // Trimming on save takes only the space after the last colon.
  EXPECT_EQ(listed[0].body_en, "Complaint: \nClinical examination: \nDiagnosis: \nProposed plan:");
  EXPECT_EQ(listed[0].body_ar, "الشكوى: \nالفحص السريري: \nالتشخيص: \nالخطة المقترحة:");
  // The placeholders in braces are stored as written; saving does not fill them in.
  EXPECT_EQ(listed[5].body_en, "{procedure} \u2014 tooth {tooth} {surfaces}. Doctor: {doctor}.");

  // Titles are compared with their case, so the clinic's own "extraction" does not stand in for
  // the starter "Extraction", and that one is loaded again once deleted.
  ASSERT_TRUE(save(std::nullopt, {"extraction", std::nullopt, std::string("The clinic's own.")}));
  write([&](WriteTx& tx) { return soft_delete_row(tx, "note_templates", listed[3].id); });
  EXPECT_EQ(*load_starters(), 1u);
  listed = list();
  // Six starters, less the deleted one, plus the clinic's own and the reloaded one make seven.
  // Five starters are left at 0 to 4, so the clinic's own is at 5, and the reloaded one takes a
  // new place at the end instead of its old one.
  ASSERT_EQ(listed.size(), 7u);
  EXPECT_EQ(listed.back().title, "Extraction");
  EXPECT_EQ(listed[5].title, "extraction");
}

}  // namespace
}  // namespace vx::db::testing
