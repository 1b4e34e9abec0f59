/*
 * Saves doctors through save_doctor() as the owner and compares the returned error or the stored
 * row. The tests cover the colour format, the order of the checks, the link between a doctor and a
 * user, and the fields kept or trimmed on saving. A user can be linked to one live doctor at a
 * time, and deleting that doctor frees the user.
 */
#include "vx/db/scheduling/doctors.hpp"

#include <gtest/gtest.h>

#include "clinic/clinic_fixture.hpp"

namespace vx::db {
namespace {

using testing::kOwnerId;
using testing::outcome;

class DoctorsTest : public testing::ClinicFixture {
 protected:
  DbResult<std::string> save(const std::optional<std::string>& id, const DoctorInput& in) {
    return as_owner([&](WriteTx& tx) { return save_doctor(tx, id, in); });
  }
  // A null user leaves the link unset, while "" is a blank that unlinks. The default name gets
  // past the name check, so a test can aim at the colour or the user.
  static DoctorInput doctor(const char* color, const char* user = nullptr, const char* name_en = "Dr Sara") {
    DoctorInput in;
    if (name_en) in.name_en = name_en;
    if (user) in.user_id = user;
    in.color = color;
    return in;
  }
};

TEST_F(DoctorsTest, ColourMustBeAHashAndSixHexDigitsAndIsStoredLowerCased) {
  // The second column holds either the error or the stored colour. The two can't be confused: a
  // bad colour that got saved would be compared with "invalid_color" and fail.
  struct Case {
    const char* color;
    const char* outcome;
  } cases[] = {
      {"#1F5F8B", "#1f5f8b"}, {"#1f5f8b", "#1f5f8b"}, {"#ABCDEF", "#abcdef"},
      {"#1f5f8", "invalid_color"}, {"1f5f8b0", "invalid_color"}, {"#1f5g8b", "invalid_color"},
      {" #1f5f8b", "invalid_color"}, {"#1f5f8b ", "invalid_color"}, {"", "invalid_color"},
      {"#１f5f8b", "invalid_color"},  // a full-width digit
  };
  for (const auto& c : cases) {
    auto id = save(std::nullopt, doctor(c.color));
    if (!id) {
      EXPECT_EQ(outcome(id), c.outcome) << c.color;
      continue;
    }
    EXPECT_EQ(q("SELECT color FROM doctors WHERE id = '" + *id + "'"), c.outcome) << c.color;
  }
}

// The bad drafts break a later check too, which proves the order: a blank name with a bad colour
// reports the name, and a bad colour with a taken user reports the colour. The user id is trimmed
// before the comparison, so " u1 " meets the existing "u1".
TEST_F(DoctorsTest, ChecksRunInTheOrderNamesColourLinkedUser) {
  ASSERT_TRUE(save(std::nullopt, doctor("#000000", "u1")));
  EXPECT_EQ(outcome(save(std::nullopt, doctor("bad", nullptr, "  "))), "name_required");
  EXPECT_EQ(outcome(save(std::nullopt, doctor("bad", "u1"))), "invalid_color");
  EXPECT_EQ(outcome(save(std::nullopt, doctor("#000000", " u1 "))), "user_already_linked");
  EXPECT_EQ(qi("SELECT count(*) FROM doctors"), 1);
}

TEST_F(DoctorsTest, OneLiveDoctorPerUser) {
  const std::string owner(kOwnerId);
  auto first = save(std::nullopt, doctor("#1f5f8b", kOwnerId.data()));
  ASSERT_TRUE(first);
  EXPECT_EQ(q("SELECT user_id FROM doctors WHERE id = '" + *first + "'"), owner);
  EXPECT_EQ(outcome(save(std::nullopt, doctor("#1f5f8b", kOwnerId.data()))), "user_already_linked");
  EXPECT_EQ(outcome(save(*first, doctor("#222222", kOwnerId.data()))), "ok");  // itself is no conflict
  // Unlinking writes NULL; a user whose doctor is deleted can be linked again.
  ASSERT_TRUE(save(*first, doctor("#222222", "")));
  EXPECT_EQ(q("SELECT coalesce(user_id, 'NULL') FROM doctors WHERE id = '" + *first + "'"), "NULL");
  ASSERT_TRUE(save(*first, doctor("#222222", kOwnerId.data())));
  ASSERT_TRUE(as_owner([&](WriteTx& tx) { return soft_delete_row(tx, "doctors", *first); }));
  auto second = save(std::nullopt, doctor("#333333", kOwnerId.data()));
  ASSERT_TRUE(second);
  // Name and colour are valid and no user is given, so the refusal can come from nothing but the
  // deleted row.
  EXPECT_EQ(outcome(save(*first, doctor("#222222"))), "not found");
}

TEST_F(DoctorsTest, FieldsAreTrimmedAndSortIsFixedAtCreation) {
  DoctorInput in = doctor("#1F5F8B", nullptr, nullptr);
  // An Arabic name alone is enough. Trimming works on the ends: the space inside the phone number
  // must survive.
  in.name_ar = "  د. سارة ";
  in.specialty = "  Ortho ";
  in.phone = " 0100 123 ";
  in.active = false;
  auto first = save(std::nullopt, in);
  ASSERT_TRUE(first);
  // Reads without a WHERE, so it has to run while the table holds a single doctor.
  EXPECT_EQ(q("SELECT name_ar || '|' || coalesce(name_en, 'NULL') || '|' || coalesce(user_id, 'NULL') || '|' || "
              "color || '|' || specialty || '|' || phone || '|' || active || '|' || sort FROM doctors"),
            "د. سارة|NULL|NULL|#1f5f8b|Ortho|0100 123|0|1");
  auto second = save(std::nullopt, doctor("#000000"));
  ASSERT_TRUE(second);
  // The deleted doctor keeps number 2, so the next one gets 3.
  ASSERT_TRUE(as_owner([&](WriteTx& tx) { return soft_delete_row(tx, "doctors", *second); }));
  auto third = save(std::nullopt, doctor("#000000"));
  ASSERT_TRUE(third);
  EXPECT_EQ(qi("SELECT sort FROM doctors WHERE id = '" + *third + "'"), 3);
  // This save changes name and colour, yet the sort stays 1.
  ASSERT_TRUE(save(*first, doctor("#000000")));
  EXPECT_EQ(qi("SELECT sort FROM doctors WHERE id = '" + *first + "'"), 1);
  EXPECT_EQ(notes().back(), std::vector<std::string>{"doctors"});
}

}  // namespace
}  // namespace vx::db
