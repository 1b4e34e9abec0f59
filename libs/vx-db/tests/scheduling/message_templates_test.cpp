/*
 * Saves message templates through save_message_template() and reads them back by SQL or
 * list_message_templates(). The tests centre on the default mark: saving a default clears the mark
 * from the other templates of that purpose within the same write, so a failed save must bring it
 * back. They also cover saving under a chosen id, trimming, and listing rows that arrived with
 * values the save itself would not write.
 */
#include "vx/db/scheduling/message_templates.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clinic/clinic_fixture.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db {
namespace {

using testing::outcome;

// Leaves purpose at its initial value, which is stored as 'reminder'.
TemplateInput reminder(const char* en, bool is_default = false) {
  TemplateInput in;
  in.body_en = en;
  in.is_default = is_default;
  return in;
}

class MessageTemplatesTest : public testing::ClinicFixture {
 protected:
  DbResult<std::string> save(const TemplateInput& in, const std::optional<std::string>& id = std::nullopt) {
    return as_owner([&](WriteTx& tx) { return save_message_template(tx, id, in); });
  }
  // A failure is recorded and gives an empty id, so the test carries on. Use save() where the
  // error itself matters.
  std::string saved(const TemplateInput& in) {
    auto id = save(in);
    EXPECT_TRUE(id) << db_error_display(id.error());
    return id ? *id : std::string();
  }
  // The listed templates as "id:purpose:default".
  std::vector<std::string> listed() {
    auto r = list_message_templates(*db_);
    EXPECT_TRUE(r) << db_error_display(r.error());
    std::vector<std::string> out;
    if (r)
      for (const auto& t : *r)
        out.push_back(t.id + (t.purpose == TemplatePurpose::Custom ? ":custom:" : ":reminder:") +
                      (t.is_default ? "1" : "0"));
    return out;
  }
  // ASSERT_TRUE needs a function returning void, and on failure it leaves this helper, not the
  // calling test.
  void write_delete(const std::string& id) {
    auto r = as_owner([&](WriteTx& tx) { return soft_delete_row(tx, "message_templates", id); });
    ASSERT_TRUE(r) << db_error_display(r.error());
  }
  std::string is_default(const std::string& id) {
    return q("SELECT is_default FROM message_templates WHERE id = '" + id + "'");
  }
  // A template as sync could bring it.
  void add_remote(const std::string& id, const std::string& purpose_sql, std::int64_t created_at, int is_default,
                  const std::string& more_cols = "", const std::string& more_vals = "") {
    // purpose_sql goes into the statement as it is, so callers pass NULL or a text with its own
    // quotes. more_cols and more_vals must each begin with a comma and match in number, since they
    // are appended to the two column lists.
    apply_as_remote(
        "INSERT INTO message_templates (id, org_id, created_at, created_by_device, updated_at, updated_by_device, "
        "hlc, purpose, body_en, is_default" + more_cols + ") SELECT '" + id + "', org_id, " +
        std::to_string(created_at) + ", 'dev-t', 1, 'dev-t', hlc_last, " + purpose_sql + ", 'Hi', " +
        std::to_string(is_default) + more_vals + " FROM local_device");
  }
};

TEST_F(MessageTemplatesTest, OneBodyIsRequiredAndTextsAreTrimmed) {
  TemplateInput blank;
  blank.body_ar = " \u00A0 ";
  EXPECT_EQ(outcome(save(blank)), "body_required");
  EXPECT_EQ(qi("SELECT count(*) FROM message_templates"), 0);

  // The blank name and Arabic body are stored as NULL, not as empty texts, and the list gives them
  // back as unset.
  TemplateInput in = reminder("  Hello {patient_name} ");
  in.name = "   ";
  in.body_ar = "  ";
  const std::string id = saved(in);
  EXPECT_EQ(q("SELECT coalesce(name, 'NULL') || '|' || coalesce(body_ar, 'NULL') || '|' || body_en || '|' || "
              "purpose FROM message_templates WHERE id = '" + id + "'"),
            "NULL|NULL|Hello {patient_name}|reminder");
  auto list = list_message_templates(*db_);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_FALSE((*list)[0].name);
  EXPECT_FALSE((*list)[0].body_ar);
}

// The mark is kept per purpose, so a reminder and a custom template can both be default.
TEST_F(MessageTemplatesTest, ANewDefaultTakesTheMarkFromItsPurposeOnly) {
  const std::string a = saved(reminder("A", true));
  TemplateInput custom = reminder("C", true);
  custom.purpose = TemplatePurpose::Custom;
  const std::string c = saved(custom);
  EXPECT_EQ(is_default(a), "1");  // a custom default leaves the reminder default alone

  const std::string b = saved(reminder("B", true));
  EXPECT_EQ(is_default(a), "0");
  EXPECT_EQ(is_default(b), "1");
  // Defaults come ahead of the rest: "A" was created first but is listed last, having lost its
  // mark to "B".
  EXPECT_EQ(listed(), (std::vector<std::string>{c + ":custom:1", b + ":reminder:1", a + ":reminder:0"}));
  // Saving the default again under its id keeps the mark and its id.
  EXPECT_EQ(saved(reminder("B2", true)).empty(), false);
  // "B2" was saved without an id and took the mark as a new row. Saving under the id of "B"
  // updates that row and takes the mark back, which leaves one default reminder.
  auto again = save(reminder("B3", true), b);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, b);
  EXPECT_EQ(qi("SELECT count(*) FROM message_templates WHERE is_default = 1 AND purpose = 'reminder'"), 1);
}

// An id with no row yet is used for the new template, which lets the caller choose it. A deleted
// row under that id is not revived.
TEST_F(MessageTemplatesTest, AGivenIdCreatesUnlessItsRowIsDeleted) {
  const std::string chosen = "0194a000-0000-7000-8000-00000000c001";
  auto created = save(reminder("Mine"), chosen);
  ASSERT_TRUE(created);
  EXPECT_EQ(*created, chosen);
  EXPECT_EQ(q("SELECT body_en FROM message_templates WHERE id = '" + chosen + "'"), "Mine");

  const std::string a = saved(reminder("A", true));
  write_delete(chosen);
  // Taken after the delete and before the refused save. Including hlc shows that no row was
  // rewritten, even if its mark ended up the same.
  const std::string before = q("SELECT group_concat(id || is_default || hlc, ';') FROM message_templates");
  EXPECT_EQ(outcome(save(reminder("Back", true), chosen)), "not found");
  EXPECT_EQ(is_default(a), "1");  // the cleared mark rolled back with the failed save
  EXPECT_EQ(q("SELECT group_concat(id || is_default || hlc, ';') FROM message_templates"), before);
}

// Listing accepts what a normal save would not leave behind: a missing purpose reads as reminder,
// empty texts read as unset, and two defaults for one purpose both keep their mark. The older
// default, created at 200, comes before the one at 300, while the unmarked row follows although it
// is the oldest.
TEST_F(MessageTemplatesTest, StoredRowsReadLeniently) {
  add_remote("t-null", "NULL", 100, 0);
  add_remote("t-old", "'reminder'", 200, 1);
  add_remote("t-new", "'reminder'", 300, 1, ", name, body_ar", ", '', ''");
  EXPECT_EQ(listed(), (std::vector<std::string>{"t-old:reminder:1", "t-new:reminder:1", "t-null:reminder:0"}));
  auto list = list_message_templates(*db_);
  ASSERT_TRUE(list);
  EXPECT_FALSE((*list)[1].name);
  EXPECT_FALSE((*list)[1].body_ar);
}

}  // namespace
}  // namespace vx::db
