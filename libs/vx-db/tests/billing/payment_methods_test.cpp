/*
 * Checks the list of payment methods: the seeding of the built-in ones, saving and editing, and
 * the order of the list. Seeding and saving run as the owner in a write transaction, and results
 * are read through the list or straight from the table where stored nulls or deleted rows matter.
 * The built-in rows have ids derived from the organisation and the code, so tests compute an id
 * instead of looking it up.
 */
#include "vx/db/billing/payment_methods.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "billing_fixture.hpp"

namespace vx::db::testing {
namespace {

class PaymentMethodsTest : public BillingFixture {
 protected:
  // Without an id a new method is made; with one that row is edited. Either way the result is the
  // method's id.
  DbResult<std::string> save(const std::optional<std::string>& id, std::optional<std::string> ar,
                             std::optional<std::string> en, bool active = true) {
    return as(owner(), [&](WriteTx& tx) { return save_payment_method(tx, id, PaymentMethodInput{ar, en, active}); });
  }
  DbResult<void> seed() { return as(owner(), [&](WriteTx& tx) { return seed_payment_methods(tx); }); }
  std::vector<PaymentMethod> list(bool inactive = false) {
    auto r = list_payment_methods(*db_, inactive);
    EXPECT_TRUE(r) << outcome(r);
    return r ? *r : std::vector<PaymentMethod>{};
  }
  // Shows each method as label, sort and an -off mark when inactive, such as "cash:0 " or "A:1-off
  // ". The label is the code, or the Arabic and then the English name for methods that have no
  // code.
  static std::string codes(const std::vector<PaymentMethod>& ms) {
    std::string out;
    for (const auto& m : ms) out += m.code.value_or(m.name_ar.value_or(m.name_en.value_or("?"))) + ":" +
                                    std::to_string(m.sort) + (m.active ? "" : "-off") + " ";
    return out;
  }
};

TEST(PaymentMethodIds, BuiltInIdsFollowFromTheOrganisationAndCode) {
  // Pins the derivation to a fixed result. If it changed, the computed ids would no longer match
  // built-in rows already stored.
  EXPECT_EQ(payment_method_row_id("01890a5d-ac96-774b-bcce-b302099a8057", "cash").value_or(""),
            "f41d5c0a-4e31-573a-ae51-083d28f24d0f");
  // An organisation id that is not a UUID gives no id.
  EXPECT_FALSE(payment_method_row_id("nope", "cash"));
}

TEST_F(PaymentMethodsTest, TheFirstSeedWritesTheFiveBuiltInMethodsOnce) {
  ASSERT_TRUE(seed());
  const auto ms = list();
  EXPECT_EQ(codes(ms), "cash:0 card:1 cheque:2 instapay:3 vodafone_cash:4 ");
  ASSERT_EQ(ms.size(), 5u);
  EXPECT_EQ(ms[0].id, *payment_method_row_id(std::string(kOrgId), "cash"));
  EXPECT_EQ(ms[0].name_ar.value_or(""), "نقدًا");
  EXPECT_EQ(ms[4].name_en.value_or(""), "Vodafone Cash");
  const std::int64_t audited = qi("SELECT count(*) FROM audit_log");
  // A second seed must add neither rows nor audit entries.
  ASSERT_TRUE(seed());
  EXPECT_EQ(qi("SELECT count(*) FROM payment_methods"), 5);
  EXPECT_EQ(qi("SELECT count(*) FROM audit_log"), audited);
}

TEST_F(PaymentMethodsTest, AMethodEverHeldKeepsTheSeedAway) {
  auto mine = save(std::nullopt, std::nullopt, "Fawry");
  ASSERT_TRUE(mine);
  // Deleted, not just made inactive: the row stays in the table and is enough to stop the seed, as
  // the count of 1 shows.
  ASSERT_TRUE(as(owner(), [&](WriteTx& tx) { return soft_delete_row(tx, "payment_methods", *mine); }));
  ASSERT_TRUE(seed());
  EXPECT_EQ(qi("SELECT count(*) FROM payment_methods"), 1);
  EXPECT_TRUE(list(true).empty());
}

TEST_F(PaymentMethodsTest, SavingTrimsBothNamesAndSortsAfterEveryMethodThatExisted) {
  ASSERT_TRUE(seed());
  // Removes the method with the highest sort, 4. The next one saved must get 5, so deleted rows
  // count when the new sort is chosen.
  ASSERT_TRUE(as(owner(), [&](WriteTx& tx) {
    return soft_delete_row(tx, "payment_methods", *payment_method_row_id(std::string(kOrgId), "vodafone_cash"));
  }));
  EXPECT_EQ(outcome(save(std::nullopt, std::string("   "), std::nullopt)), "name_required");
  // The Arabic name is only a space and a no-break space. It trims to nothing and is stored as
  // NULL, while the English name alone is enough.
  auto made = save(std::nullopt, std::string(" \u00a0"), std::string("  Fawry "));
  ASSERT_TRUE(made) << outcome(made);
  EXPECT_EQ(q("SELECT coalesce(name_ar, 'NULL') || '|' || name_en || '|' || sort || '|' || coalesce(code, 'NULL') "
              "FROM payment_methods WHERE id = '" + *made + "'"),
            "NULL|Fawry|5|NULL");

  const std::string cash = *payment_method_row_id(std::string(kOrgId), "cash");
  // An edit replaces both names, so the missing Arabic one is cleared, but the code and sort of
  // the built-in method stay.
  auto edited = save(cash, std::nullopt, std::string("Cash"), false);
  ASSERT_TRUE(edited);
  EXPECT_EQ(*edited, cash);
  EXPECT_EQ(q("SELECT coalesce(name_ar, 'NULL') || '|' || code || '|' || sort || '|' || active FROM payment_methods "
              "WHERE id = '" + cash + "'"),
            "NULL|cash|0|0");
  // A deleted method cannot be edited back into use.
  auto gone = save(*payment_method_row_id(std::string(kOrgId), "vodafone_cash"), std::nullopt, std::string("V"));
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().is(DbErrorKind::NotFound));
}

TEST_F(PaymentMethodsTest, TheListLeavesOutInactiveMethodsUnlessAskedAndOrdersEqualSortsByName) {
  ASSERT_TRUE(seed());
  auto a = save(std::nullopt, std::string("ب"), std::nullopt);
  auto b = save(std::nullopt, std::nullopt, std::string("A"), false);
  ASSERT_TRUE(a && b);
  // Both at sort 1 beside card; card's Arabic name sorts between them.
  apply_as_remote("UPDATE payment_methods SET sort = 1 WHERE id IN ('" + *a + "', '" + *b + "')");
  // Methods with the same sort are ordered by name: A, then ب, then card. The inactive A appears
  // only in the second list.
  EXPECT_EQ(codes(list()), "cash:0 ب:1 card:1 cheque:2 instapay:3 vodafone_cash:4 ");
  EXPECT_EQ(codes(list(true)), "cash:0 A:1-off ب:1 card:1 cheque:2 instapay:3 vodafone_cash:4 ");
}

}  // namespace
}  // namespace vx::db::testing
