/*
 * Checks how the clinic profile is cleaned, saved and read back. On the way in,
 * org_profile_columns trims texts and turns blank ones into NULL, and save_org_profile adds the
 * rule that at least one name must remain. Saves run inside the fixture's owner transaction, and
 * their effect is read from the table, the audit log and the change announcements. On the way out,
 * load_org_profile forgives damaged phones and empty texts but reports a damaged count as an
 * error. Those damaged values are put in place with direct SQL.
 */
#include "vx/db/clinic/org_profile.hpp"

#include <gtest/gtest.h>

#include "clinic_fixture.hpp"

namespace vx::db {
namespace {

using testing::outcome;

// Gives a column value as text so that one list of strings can describe all eleven. A value of
// another type becomes "?", which matches no expected entry.
std::string value_text(const SqlValue& v) {
  if (std::holds_alternative<std::monostate>(v)) return "NULL";
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return "?";
}

// Blank phones are dropped before the list is written as JSON, so the four entries of the second
// case end as ["0100","02-333"]. When none is left, the column is NULL and not an empty list. A
// count of 0 stays 0, apart from an absent count, which is NULL. The profile without any name
// succeeds too, because the name rule belongs to the save.
TEST(OrgProfileColumns, TrimsTextsAndDropsBlankPhones) {
  struct Case {
    const char* what;
    OrgProfile profile;
    std::vector<std::string> expected;  // the eleven values in column order
  } cases[] = {
      {"all absent", OrgProfile{}, {"NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL"}},
      {"trimmed",
       OrgProfile{.name_ar = " عيادة\u00A0",
                  .name_en = "\u3000Clinic ",
                  .address_ar = " ",
                  .address_en = "12 Nile St\n",
                  .phones = {"  0100 ", "", " \t", "02-333"},
                  .email = "  ",
                  .tax_registration_no = "TX1",
                  .commercial_reg_no = "\u2003",
                  .doctors_count = 3,
                  .chairs_count = 0,
                  .branches_count = std::nullopt},
       {"عيادة", "Clinic", "NULL", "12 Nile St", "[\"0100\",\"02-333\"]", "NULL", "TX1", "NULL", "3", "0", "NULL"}},
      {"only blank phones",
       [] {
         OrgProfile p;
         p.name_ar = "a";
         p.phones = {" ", ""};
         return p;
       }(),
       {"a", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL"}},
  };
  // The order is part of what is checked, since names and values are compared as whole lists.
  const std::vector<std::string> names = {"name_ar", "name_en", "address_ar", "address_en", "phones", "email",
                                          "tax_registration_no", "commercial_reg_no", "doctors_count",
                                          "chairs_count", "branches_count"};
  for (const auto& c : cases) {
    auto columns = org_profile_columns(c.profile);
    // The result is dereferenced on the next line, so a failure has to stop the test here.
    ASSERT_TRUE(columns) << c.what;
    const ColumnValues& cols = *columns;
    ASSERT_EQ(cols.size(), 11u);
    std::vector<std::string> got_names, got_values;
    for (const auto& [name, value] : cols) {
      got_names.push_back(name);
      got_values.push_back(value_text(value));
    }
    EXPECT_EQ(got_names, names);
    EXPECT_EQ(got_values, c.expected) << c.what;
  }
}

class OrgProfileTest : public testing::ClinicFixture {};

TEST_F(OrgProfileTest, SaveNeedsOneNameAndWritesOnlyChangedColumns) {
  // A null pointer leaves the field unset, while "" sets it to an empty text. Both must count as
  // no name, as must the no-break space.
  const char* blank_names[][2] = {{nullptr, nullptr}, {" ", "\u00A0"}, {"", nullptr}};
  for (const auto& names : blank_names) {
    OrgProfile p;
    if (names[0]) p.name_ar = names[0];
    if (names[1]) p.name_en = names[1];
    EXPECT_EQ(outcome(as_owner([&](WriteTx& tx) { return save_org_profile(tx, p); })), "org_name_required");
  }

  OrgProfile p;
  // Trimming comes before the comparison with the stored row: " Nile Clinic " becomes the name
  // already stored, so name_en gets no audit entry. The Arabic name is absent here and is
  // therefore cleared, which is a change.
  p.name_en = " Nile Clinic ";
  p.email = "   ";
  p.phones = {" ", "0100 "};
  const std::int64_t audit_before = qi("SELECT count(*) FROM audit_log");
  ASSERT_EQ(outcome(as_owner([&](WriteTx& tx) { return save_org_profile(tx, p); })), "ok");
  // The audit log has one entry per changed field. The inner query sorts them so that the joined
  // text can be compared with a fixed one.
  EXPECT_EQ(q("SELECT group_concat(field) FROM (SELECT field FROM audit_log WHERE tbl = 'org_profile' AND "
              "op = 'update' ORDER BY field)"),
            "name_ar,phones");  // the English name was already stored
  auto back = load_org_profile(*db_);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name_ar, std::nullopt);
  EXPECT_EQ(back->name_en, "Nile Clinic");
  EXPECT_EQ(back->email, std::nullopt);
  EXPECT_EQ(back->phones, std::vector<std::string>{"0100"});

  // The same profile again changes nothing, yet the table is still announced.
  const std::int64_t audit_after = qi("SELECT count(*) FROM audit_log");
  // Shows that the first save did add entries, which gives the unchanged count after the second
  // save its meaning.
  EXPECT_GT(audit_after, audit_before);
  ASSERT_TRUE(as_owner([&](WriteTx& tx) { return save_org_profile(tx, p); }));
  EXPECT_EQ(qi("SELECT count(*) FROM audit_log"), audit_after);
  EXPECT_EQ(notes().back(), std::vector<std::string>{"org_profile"});
}

// A save replaces the whole profile, so a caller that wants to keep a field must load it and pass
// it again.
TEST_F(OrgProfileTest, EverySaveWritesAllColumnsAndARefusalKeepsTheStoredProfile) {
  OrgProfile full;
  full.name_ar = "عيادة النيل";
  full.name_en = "Nile Clinic";
  full.email = "desk@nile.example";
  full.phones = {"0100"};
  full.doctors_count = 3;
  ASSERT_EQ(outcome(as_owner([&](WriteTx& tx) { return save_org_profile(tx, full); })), "ok");
  // The dash marks NULL, and without it one NULL column would make the whole text NULL.
  const std::string stored = "SELECT coalesce(name_ar, '-') || '|' || coalesce(name_en, '-') || '|' || "
                             "coalesce(email, '-') || '|' || coalesce(phones, '-') || '|' || "
                             "coalesce(doctors_count, '-') FROM org_profile";
  const std::string before = q(stored);

  // A copy of the valid profile with only the names blanked, so the names are the sole cause of
  // the refusal.
  OrgProfile blank = full;
  blank.name_ar = "   ";
  blank.name_en = "\u3000";
  EXPECT_EQ(outcome(as_owner([&](WriteTx& tx) { return save_org_profile(tx, blank); })), "org_name_required");
  EXPECT_EQ(q(stored), before);

  // Email and doctors_count are never set here, and their stored values must be gone after the
  // save.
  OrgProfile next;
  next.name_ar = "  ";
  next.name_en = "Nile";
  next.phones = {" ", "\u00A0"};
  ASSERT_EQ(outcome(as_owner([&](WriteTx& tx) { return save_org_profile(tx, next); })), "ok");
  EXPECT_EQ(q(stored), "-|Nile|-|-|-") << "blank names and phones stored as NULL, absent values cleared";
}

// Phones that are not a list of texts read as no phones, and an empty text reads as missing, so
// neither stops the profile from loading.
TEST_F(OrgProfileTest, ReadsBackLeniently) {
  apply_as_remote(
      "UPDATE org_profile SET phones = '{\"a\":1}', email = '', doctors_count = NULL, chairs_count = 4, "
      "address_en = 'Giza'");
  auto p = load_org_profile(*db_);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->phones.empty());
  EXPECT_EQ(p->email, std::nullopt);
  EXPECT_EQ(p->doctors_count, std::nullopt);
  EXPECT_EQ(p->chairs_count, 4u);
  EXPECT_EQ(p->address_en, "Giza");
  // The entries are complete SQL literals with their own quotes, so that NULL can be among them.
  for (const char* phones : {"NULL", "'[]'", "'[1]'", "'{\"a\":\"b\"}'"}) {
    apply_as_remote(std::string("UPDATE org_profile SET phones = ") + phones);
    EXPECT_TRUE(load_org_profile(*db_)->phones.empty()) << phones;
  }
  apply_as_remote("UPDATE org_profile SET name_en = ''");
  EXPECT_EQ(load_org_profile(*db_)->name_en, std::nullopt);
  // A count that is no unsigned 32-bit integer is damage, not "not entered".
  for (const char* count : {"-1", "4294967296", "'x'", "2.5"}) {
    // 4294967296 is 2 to the power of 32, one more than an unsigned 32-bit integer can hold. The
    // largest value that fits is accepted further down.
    apply_as_remote(std::string("UPDATE org_profile SET doctors_count = ") + count);
    auto bad = load_org_profile(*db_);
    ASSERT_FALSE(bad) << count;
    // The error must not be a Validation one, because the fault lies in the stored data and not in
    // something the user entered.
    EXPECT_FALSE(bad.error().is(DbErrorKind::Validation)) << count;
  }
  apply_as_remote("UPDATE org_profile SET doctors_count = 4294967295");
  EXPECT_EQ(load_org_profile(*db_)->doctors_count, 4294967295u);
  // One entry that is not a text discards the whole list, including the valid "0100".
  apply_as_remote("UPDATE org_profile SET phones = '[\"0100\", 2]'");
  EXPECT_TRUE(load_org_profile(*db_)->phones.empty());
  // A row marked as deleted counts as absent for the save, even though it is still in the table.
  apply_as_remote("UPDATE org_profile SET deleted_at = 1");
  OrgProfile minimal;
  minimal.name_ar = "x";
  EXPECT_EQ(outcome(as_owner([&](WriteTx& tx) { return save_org_profile(tx, minimal); })),
            "not found");
}

}  // namespace
}  // namespace vx::db
