// Patient categories: the form's checks, the stored columns and the list's
// order.

#include "vx/db/patients/patient_categories.hpp"

#include <gtest/gtest.h>

#include "patient_categories_fixture.hpp"

namespace vx::db {
namespace {

using namespace vx::db::testing;
using vx::core::Discount;
using vx::core::DiscountKind;

class PatientCategoriesTest : public PatientCategoriesFixture {};

// The defaults give an active category without a discount, so a case names only what it tests.
CategoryForm form(std::optional<std::string> ar, std::optional<std::string> en,
                  std::optional<Discount> discount = std::nullopt, bool active = true) {
  return CategoryForm{std::move(ar), std::move(en), discount, active};
}

// One name in either language is enough. A percent discount may be 1 to 10'000 and an amount 1 to
// 10'000'000'000, both ends included. The second case has blank names and a zero discount, and
// reports the names because they are checked first.
TEST_F(PatientCategoriesTest, FormChecksNamesFirstThenTheDiscountBounds) {
  struct Case {
    CategoryForm form;
    std::string expected;
  };
  const Discount percent{DiscountKind::Percent, 0}, amount{DiscountKind::Amount, 0};
  // The discount comes in by value, so percent and amount stay at 0 and each case gets its own
  // changed copy.
  auto with = [](Discount d, std::int64_t v) { return d.value = v, d; };
  const std::vector<Case> cases = {
      {form(" \t ", std::nullopt), "name_required"},
      {form("\u00a0", "\u3000", with(percent, 0)), "name_required"},
      {form(std::nullopt, " VIP "), "ok"},
      {form("موظفون", std::nullopt, with(percent, 10'000)), "ok"},
      {form("موظفون", std::nullopt, with(percent, 10'001)), "invalid_discount"},
      {form("موظفون", std::nullopt, with(percent, 0)), "invalid_discount"},
      {form("موظفون", std::nullopt, with(percent, -5)), "invalid_discount"},
      {form("موظفون", std::nullopt, with(amount, 1)), "ok"},
      {form("موظفون", std::nullopt, with(amount, 10'000'000'000)), "ok"},
      {form("موظفون", std::nullopt, with(amount, 10'000'000'001)), "invalid_discount"},
  };
  for (const auto& c : cases) {
    // Counted anew for each case, as the accepted forms leave their rows behind.
    const auto before = qi("SELECT count(*) FROM patient_categories");
    auto r = create(c.form);
    EXPECT_EQ(outcome(r), c.expected) << c.form.name_ar.value_or("-") << "/" << c.form.name_en.value_or("-");
    if (!r) {
      EXPECT_EQ(qi("SELECT count(*) FROM patient_categories"), before) << "a refused form writes nothing";
    }
  }
}

TEST_F(PatientCategoriesTest, CreateAndUpdateWriteTheFiveColumnsTrimmed) {
  auto vip = create(form("  ", "  VIP\n"));
  ASSERT_TRUE(vip);
  // The blank Arabic name is stored as NULL, shown as '-', and not as an empty text.
  EXPECT_EQ(row(*vip), "-|VIP|1|-|-");
  EXPECT_EQ((*vip)[14], '7');

  // The form leaves out the English name, so "VIP" is cleared and not kept from before.
  auto r = as_owner([&](WriteTx& tx) {
    return update_category(tx, *vip, form(" كبار ", std::nullopt, Discount{DiscountKind::Amount, 5000}, false));
  });
  ASSERT_TRUE(r) << db_error_display(r.error());
  EXPECT_EQ(row(*vip), "كبار|-|0|amount|5000") << "the form replaces the whole category";

  // This form takes the default active flag, so the category also goes from inactive back to
  // active.
  r = as_owner([&](WriteTx& tx) { return update_category(tx, *vip, form("كبار", std::nullopt)); });
  ASSERT_TRUE(r);
  EXPECT_EQ(row(*vip), "كبار|-|1|-|-") << "no discount clears both columns";

  auto missing = as_owner([&](WriteTx& tx) { return update_category(tx, "no-such-id", form("x", std::nullopt)); });
  EXPECT_EQ(outcome(missing), "not found");
  ASSERT_TRUE(as_owner([&](WriteTx& tx) { return soft_delete_row(tx, "patient_categories", *vip); }));
  auto deleted = as_owner([&](WriteTx& tx) { return update_category(tx, *vip, form("x", std::nullopt)); });
  EXPECT_EQ(outcome(deleted), "not found");
  // The category is deleted by now, yet the blank name is what gets reported: the form is checked
  // before the row is looked up.
  auto invalid = as_owner([&](WriteTx& tx) { return update_category(tx, *vip, form(" ", std::nullopt)); });
  EXPECT_EQ(outcome(invalid), "name_required");
}

// A category without an Arabic name sorts by its English one, so Alpha comes before Mid and Zed.
// The ids are chosen to differ from that order, as sorting by id would put c-ar first.
TEST_F(PatientCategoriesTest, EnglishNameSortsAmongArabicNamesWhenTheArabicOneIsNull) {
  // Written as raw rows, so each holds just the one name and the test doesn't depend on the form's
  // checks.
  insert_raw("c-ar", {{"name_ar", std::string("Mid")}});
  insert_raw("c-en", {{"name_en", std::string("Alpha")}});
  insert_raw("c-z", {{"name_ar", std::string("Zed")}});
  auto list = list_patient_categories(*db_);
  ASSERT_TRUE(list);
  std::string ids;
  for (const auto& c : *list) ids += c.id + " ";
  EXPECT_EQ(ids, "c-en c-ar c-z ");
}

}  // namespace
}  // namespace vx::db
