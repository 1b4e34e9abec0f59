// The patient categories as the category commands answer them: a stored
// discount read tolerantly, the list in its order and JSON form.

#include "commands/admin/category_json.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/shared/discount_json.hpp"
#include "patients/patient_categories_fixture.hpp"

namespace vx::app {
namespace {

using namespace vx::db;
using namespace vx::db::testing;

// Checks the step from stored category rows to JSON below the dispatcher: how a stored kind and
// value become a discount or none, and which rows are listed in what order. Rows are inserted raw,
// so they can hold combinations the category form refuses. list_text() turns the whole list into
// one text with the time set to 0, so that it can be compared with a literal; the time is checked
// apart.
class PatientCategoriesTest : public PatientCategoriesFixture {
 protected:
  // The listed categories without their changing time.
  std::string list_text() {
    auto list = list_patient_categories(*db_);
    // An error becomes the text itself, so a failed comparison shows its cause.
    if (!list) return db_error_display(list.error());
    // The ordered type keeps keys as they were added, so the comparison pins their order too.
    nlohmann::ordered_json a = nlohmann::ordered_json::array();
    for (const auto& c : *list) {
      auto j = patient_category_to_json(c);
      j["updatedAt"] = 0;
      a.push_back(std::move(j));
    }
    return a.dump();
  }
};

TEST_F(PatientCategoriesTest, StoredDiscountReadsByKindAndPositiveValueOnly) {
  struct Case {
    std::optional<std::string> kind;
    std::optional<std::int64_t> value;
    std::string expected;
  };
  // A discount needs a known kind in its exact spelling and a value above zero; 1 is enough, while
  // 0, -3, "Percent" or a missing half give null instead of an error.
  const std::vector<Case> cases = {
      {"percent", 1500, R"({"kind":"percent","value":1500})"},
      {"amount", 1, R"({"kind":"amount","value":1})"},
      {"percent", 0, "null"},
      {"amount", -3, "null"},
      {"percent", std::nullopt, "null"},
      {std::nullopt, 1500, "null"},
      {"Percent", 1500, "null"},
      {"ratio", 1500, "null"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(discount_to_json(category_discount(c.kind, c.value)).dump(), c.expected)
        << c.kind.value_or("-") << " " << (c.value ? std::to_string(*c.value) : "-");
}

TEST_F(PatientCategoriesTest, ListShowsLiveCategoriesByArabicElseEnglishName) {
  EXPECT_EQ(list_text(), "[]");
  // The ids and the order of insertion differ from the expected order, so the list must really be
  // sorted. This row has a percent kind with the value 0 and is listed without a discount.
  insert_raw("c-b", {{"name_ar", std::string("ب")}, {"discount_kind", std::string("percent")},
                     {"discount_value", std::int64_t{0}}});
  insert_raw("c-inactive", {{"name_ar", std::string("ت")}, {"active", std::int64_t{0}},
                            {"discount_kind", std::string("amount")}, {"discount_value", std::int64_t{2500}}});
  // The empty Arabic name is answered as null, but it still decides the place: "Staff" is not used
  // for sorting here.
  insert_raw("c-en", {{"name_ar", std::string("")}, {"name_en", std::string("Staff")}});
  insert_raw("c-none", {{"name_en", SqlValue{}}});
  insert_raw("c-a", {{"name_ar", std::string("أ")}, {"name_en", std::string("")},
                     {"discount_kind", std::string("percent")}, {"discount_value", SqlValue{}}});
  insert_raw("c-gone", {{"name_ar", std::string("ث")}});
  // Only this row leaves the list; the inactive one stays in it.
  ASSERT_TRUE(as_owner([&](WriteTx& tx) { return soft_delete_row(tx, "patient_categories", "c-gone"); }));

  // An empty Arabic name sorts as the empty text, before every name; one with
  // neither name sorts as NULL, first of all.
  EXPECT_EQ(list_text(),
            R"([{"id":"c-none","nameAr":null,"nameEn":null,"active":true,"defaultDiscount":null,"updatedAt":0},)"
            R"({"id":"c-en","nameAr":null,"nameEn":"Staff","active":true,"defaultDiscount":null,"updatedAt":0},)"
            R"({"id":"c-a","nameAr":"أ","nameEn":null,"active":true,"defaultDiscount":null,"updatedAt":0},)"
            R"({"id":"c-b","nameAr":"ب","nameEn":null,"active":true,"defaultDiscount":null,"updatedAt":0},)"
            R"({"id":"c-inactive","nameAr":"ت","nameEn":null,"active":false,)"
            R"("defaultDiscount":{"kind":"amount","value":2500},"updatedAt":0}])");

  auto list = list_patient_categories(*db_);
  ASSERT_TRUE(list);
  // list_text() overwrites the time, so this is where the listed value is compared with the stored
  // one.
  EXPECT_EQ(list->front().updated_at, qi("SELECT updated_at FROM patient_categories WHERE id = 'c-none'"));
}

}  // namespace
}  // namespace vx::app
