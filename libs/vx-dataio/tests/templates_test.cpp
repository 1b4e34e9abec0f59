// Saved column matchings in a real store: the stored text, the name rules,
// matching a template to another sheet's titles, unreadable stored values and
// two saves at once.

#include <gtest/gtest.h>

#include <thread>

#include "migration_fixture.hpp"
#include "vx/db/store/app_kv.hpp"
#include "vx/dataio/templates.hpp"

namespace vx::dataio::testing {
namespace {

using F = ImportField;

// Checks saved import templates end to end by comparing what the template functions return with
// the JSON text kept in one app_kv row. The helpers work on two levels: stored() and store() read
// and plant the raw text directly, while names() goes through load_import_templates. Saves take
// their titles from the session's sheet, so the sheet loaded in SetUp has to be there before a
// template is saved or applied. Later steps within a test often build on the row left by earlier
// ones, so their order matters.
class XlTemplates : public MigrationFixture {
 protected:
  void SetUp() override {
    MigrationFixture::SetUp();
    load_sheet({});
  }
  // The key is spelled out here instead of using kImportTemplatesKey, so changing the constant's
  // value makes these tests fail rather than silently orphaning templates already stored.
  std::string stored() { return q("SELECT value FROM app_kv WHERE key = 'import.templates'"); }
  void store(const std::string& value) {
    auto c = db_->lock_writer();
    ASSERT_TRUE(app_kv_upsert(*c, kImportTemplatesKey, value));
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    auto list = load_import_templates(*db_);
    EXPECT_TRUE(list);
    for (const auto& t : *list) out.push_back(t.name);
    return out;
  }
};

// The letter takes two bytes in UTF-8, so n letters give 2n bytes; that lets a test tell a limit
// in letters from one in bytes.
std::string arabic_letters(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "س";
  return s;
}

Mapping two_fields() {
  Mapping m;
  // Column 40 has no title in the loaded sheet, and a template stores titles rather than column
  // numbers, so Phone1 is absent from the expected JSON.
  m.fields = {{F::Name, kName}, {F::FileNo, kFileNo}, {F::Phone1, 40}};
  m.date_order = DateOrder::Mdy;
  m.keep_old_numbers = true;
  m.default_action = ImportAction::Merge;
  return m;
}

TEST_F(XlTemplates, SavesAndDeletesAsStored) {
  struct Step {
    const char* what;
    bool save;  // else delete
    std::string name;
    std::string after;  // the stored text, or the error code
  };
  // The comparison is on exact text, so member order and the lack of spaces are part of what is
  // checked.
  const std::string a =
      R"({"name":"Old clinic","headers":[["name","Name"],["fileNo","File No."]],"dateOrder":"mdy","keepOldNumbers":true,"defaultAction":"merge"})";
  const std::string b =
      R"({"name":"B","headers":[["name","Name"],["fileNo","File No."]],"dateOrder":"mdy","keepOldNumbers":true,"defaultAction":"merge"})";
  // The steps share one store and must stay in this order, as every expected text includes what
  // earlier steps left. The direction-override step, for instance, yields a single entry because
  // the cleaned name equals the one already stored and replaces it.
  const std::vector<Step> steps = {
      {"a first save; a column past the titles is not saved", true, "Old clinic", "[" + a + "]"},
      {"another name is appended", true, "B", "[" + a + "," + b + "]"},
      {"the same name again moves it to the end", true, "Old clinic", "[" + b + "," + a + "]"},
      {"the name is trimmed", true, "  Old clinic \t", "[" + b + "," + a + "]"},
      {"a delete compares the untrimmed name", false, " B", "[" + b + "," + a + "]"},
      {"a delete of the exact name", false, "B", "[" + a + "]"},
      {"an unknown name is no error and still writes", false, "nobody", "[" + a + "]"},
      {"an empty name", true, "   ", "invalid_template_name"},
      {"a name with a bell inside", true, "Old\aclinic", "invalid_template_name"},
      {"a name with an escape inside", true, "Old\x1b[2Jclinic", "invalid_template_name"},
      {"a name with a direction override loses it", true, "\u202EOld clinic", "[" + a + "]"},
      {"60 Arabic letters", true, arabic_letters(60), ""},
      {"61 Arabic letters", true, arabic_letters(61), "invalid_template_name"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    const std::string before = stored();
    auto r = s.save ? save_import_template(*db_, &session_, s.name, two_fields()) : delete_import_template(*db_, s.name);
    // The after field doubles as the expected error code; a refused save must also leave the row
    // exactly as it was.
    if (s.after == "invalid_template_name") {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), s.after);
      EXPECT_EQ(stored(), before);
      continue;
    }
    ASSERT_TRUE(r) << db_error_display(r.error());
    // An empty expectation skips only the literal comparison; the returned list must still
    // serialise to the stored text.
    if (!s.after.empty()) { EXPECT_EQ(stored(), s.after); }
    EXPECT_EQ(import_templates_to_text(*r), stored());
  }
  // The 61-letter save was refused, so the last entry is still the 60-letter name: 120 bytes,
  // accepted because the limit counts letters.
  EXPECT_EQ(names().back().size(), 120u);  // 60 two-byte letters
}

TEST_F(XlTemplates, RefusalsInTheirOrder) {
  // Both the session and the name are unacceptable here, and the session's error wins, so a save
  // checks the session before the name.
  auto unsaved = save_import_template(*db_, nullptr, "", two_fields());
  ASSERT_FALSE(unsaved);
  EXPECT_EQ(unsaved.error().text(), "import_not_analyzed");
  // Applying goes the other way round: an unknown name is reported as NotFound even without a
  // session, so the session error below needs a template that exists.
  auto unknown = apply_import_template(*db_, nullptr, "nothing saved", Mapping{});
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().is(DbErrorKind::NotFound));
  ASSERT_TRUE(save_import_template(*db_, &session_, "T", two_fields()));
  auto no_session = apply_import_template(*db_, nullptr, "T", Mapping{});
  ASSERT_FALSE(no_session);
  EXPECT_EQ(no_session.error().text(), "import_not_analyzed");
  // Applying does not trim the name, just as deleting does not, so a leading blank misses the
  // stored "T".
  EXPECT_FALSE(apply_import_template(*db_, &session_, " T", Mapping{}));
}

TEST_F(XlTemplates, MatchingAnotherSheet) {
  ImportTemplate t;
  t.name = "Old";
  // Titles are matched in a normalised form: the Arabic digit one equals "1", the two spellings of
  // the fourth title's last letter are equal, and case, doubled blanks and the final dot are
  // ignored.
  t.headers = {{F::Phone1, "رقم الهاتف ١"}, {F::FileNo, "File No."}, {F::NameAr, "الحالة"}, {F::Notes, ""},
               {F::Address, "Address"}, {F::Phone2, "FILE NO"}};
  t.date_order = DateOrder::Ymd;
  t.keep_old_numbers = true;
  t.default_action = ImportAction::Create;
  Mapping base;
  base.header_row = 3;
  // These fields must vanish from the result: the template replaces the field list outright, while
  // the header row, doctor, chair and minutes are kept from base.
  base.fields = {{F::Category, 0}, {F::Gender, 1}};
  base.doctor_id = "d1";
  base.chair_id = "c1";
  base.appt_minutes = 45;
  const std::vector<std::string> titles = {"Name", "FILE  NO", "", "رقم  الهاتف 1", "الحاله", ""};
  const Mapping m = match_template_to_sheet(t, titles, base);
  Mapping matched;
  matched.header_row = 3;
  // Fields follow the template's order. Address has no matching title and drops out, the empty
  // title takes the first empty column (2, not 5), and FileNo and Phone2 may share column 1.
  matched.fields = {{F::Phone1, 3}, {F::FileNo, 1}, {F::NameAr, 4}, {F::Notes, 2}, {F::Phone2, 1}};
  matched.date_order = DateOrder::Ymd;
  matched.keep_old_numbers = true;
  matched.default_action = ImportAction::Create;
  matched.doctor_id = "d1";
  matched.chair_id = "c1";
  matched.appt_minutes = 45;
  EXPECT_EQ(m, matched);

  // Through the store, against the session's title row.
  store(import_templates_to_text({t}));
  auto applied = apply_import_template(*db_, &session_, "Old", Mapping{});
  ASSERT_TRUE(applied) << db_error_display(applied.error());
  // The session's sheet has a match only for the two spellings of the file number title, so both
  // fields land on that column and the others are dropped.
  EXPECT_EQ(applied->fields, (std::vector<FieldMap>{{F::FileNo, kFileNo}, {F::Phone2, kFileNo}}));
}

TEST_F(XlTemplates, UnreadableStoredValuesListAsEmpty) {
  // The extra member "more" is there to show that unknown members are tolerated, whereas a missing
  // or malformed known one is not.
  const std::string good = R"({"name":"x","headers":[],"dateOrder":"auto","keepOldNumbers":false,"defaultAction":"skip","more":1})";
  struct Case {
    const char* what;
    std::string value;
    std::size_t listed;
  };
  const std::vector<Case> cases = {
      {"an object", R"({"name":"x"})", 0},
      {"a template short of a member", R"([{"name":"x","headers":[],"dateOrder":"auto","keepOldNumbers":false}])", 0},
      {"an unknown field", R"([{"name":"x","headers":[["age","Age"]],"dateOrder":"auto","keepOldNumbers":false,"defaultAction":"skip"}])", 0},
      {"an unknown date order", R"([{"name":"x","headers":[],"dateOrder":"dym","keepOldNumbers":false,"defaultAction":"skip"}])", 0},
      {"a pair of three", R"([{"name":"x","headers":[["name","a","b"]],"dateOrder":"auto","keepOldNumbers":false,"defaultAction":"skip"}])", 0},
      {"one bad template spoils the list", "[" + good + R"(,{"name":1}])", 0},
      {"other members are ignored", "[" + good + "]", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    store(c.value);
    // names() also expects the load itself to succeed, so an unreadable value must come back as an
    // empty list and not as an error.
    EXPECT_EQ(names().size(), c.listed);
  }
  // A save after an unreadable value starts from the empty list.
  store(R"({"name":"x"})");
  // The save overwrites the unreadable text, so nothing of the old value survives.
  ASSERT_TRUE(save_import_template(*db_, &session_, "fresh", two_fields()));
  EXPECT_EQ(names(), (std::vector<std::string>{"fresh"}));
}

TEST_F(XlTemplates, TwoSavesAtOnceKeepBoth) {
  // The prefix keeps the two threads' names distinct, since a repeated name would replace an entry
  // instead of adding one. It is captured by value because the thread outlives this call's
  // parameter.
  const auto saver = [this](const std::string& prefix) {
    return std::thread([this, prefix] {
      for (int i = 0; i < 15; ++i) EXPECT_TRUE(save_import_template(*db_, &session_, prefix + std::to_string(i), two_fields()));
    });
  };
  auto a = saver("a");
  auto b = saver("b");
  a.join();
  b.join();
  // All templates live in one row, so every save reads, changes and rewrites the whole list. Two
  // times 15 saves must leave 30 names; fewer would mean one thread overwrote the other's change.
  EXPECT_EQ(names().size(), 30u);
}

}  // namespace
}  // namespace vx::dataio::testing
