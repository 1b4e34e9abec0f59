// The patient categories as the patient form lists them, through the
// dispatcher: live ones only, inactive ones too, by their sort name, each
// with its default discount read by the tolerant rule.

#include <gtest/gtest.h>

#include "patient_commands_fixture.hpp"
#include "vx/db/patients/patient_categories.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using Ordered = nlohmann::ordered_json;
using vx::core::Discount;
using vx::core::DiscountKind;

class CategoriesList : public PatientCommandFixture {
 protected:
  std::vector<CommandEntry> commands() override { return data_commands(); }

  std::string add(std::optional<std::string> name_ar, std::optional<std::string> name_en, bool active,
                  std::optional<Discount> discount = std::nullopt) {
    auto id = write([&](vx::db::WriteTx& tx) {
      return vx::db::create_category(tx, vx::db::CategoryForm{name_ar, name_en, discount, active});
    });
    EXPECT_TRUE(id);
    return id ? *id : "";
  }
};

TEST_F(CategoriesList, ListsLiveCategoriesBySortNameWithTheirDiscounts) {
  EXPECT_EQ(call("categories_list").raw, "[]");
  const std::string staff = add("موظفون", "Staff", true, Discount{DiscountKind::Percent, 2500});
  const std::string acme = add(std::nullopt, "Acme Corp", false, Discount{DiscountKind::Amount, 5000});
  const std::string plain = add("أسرة", std::nullopt, true);
  const std::string gone = add("محذوف", std::nullopt, true);
  ASSERT_TRUE(write([&](vx::db::WriteTx& tx) { return vx::db::soft_delete_row(tx, "patient_categories", gone); }));
  // A row as another device may have stored it: a zero value reads as no discount.
  apply_as_remote("UPDATE patient_categories SET discount_kind = 'percent', discount_value = 0 WHERE id = '" + plain +
                  "'");

  auto listed = call("categories_list");
  ASSERT_TRUE(listed.value) << listed.raw;
  const auto raw = Ordered::parse(listed.raw);
  ASSERT_EQ(raw.size(), 3u);
  EXPECT_EQ(member_names(raw[0]), (std::vector<std::string>{"id", "nameAr", "nameEn", "active", "defaultDiscount",
                                                            "updatedAt"}));
  // "Acme Corp" sorts by its English name, before the Arabic ones.
  EXPECT_EQ((std::vector<std::string>{raw[0]["id"], raw[1]["id"], raw[2]["id"]}),
            (std::vector<std::string>{acme, plain, staff}));
  EXPECT_EQ(raw[0]["nameAr"], nullptr);
  EXPECT_EQ(raw[0]["active"], false);
  EXPECT_EQ(raw[0]["defaultDiscount"].dump(), R"({"kind":"amount","value":5000})");
  EXPECT_EQ(raw[1]["defaultDiscount"], nullptr);
  EXPECT_EQ(raw[2]["defaultDiscount"].dump(), R"({"kind":"percent","value":2500})");
  EXPECT_TRUE(raw[2]["updatedAt"].is_number_integer());

  ASSERT_TRUE(call("auth_logout").value);
  EXPECT_EQ(call("categories_list").code, "not_authenticated");
}

}  // namespace
}  // namespace vx::app
