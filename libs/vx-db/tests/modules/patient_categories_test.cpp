// Patient categories: the form's checks, the stored columns, the tolerant
// reading of a stored discount and the list's order and JSON form.

#include "vx/db/modules/patient_categories.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "clinic_fixture.hpp"
#include "vx/db/rows.hpp"

namespace vx::db {
namespace {

using namespace vx::db::testing;
using vx::core::Discount;
using vx::core::DiscountKind;

// Runs against the fixture's database: create goes through the checked form path, while insert_raw
// writes columns directly, so a test can store values the form refuses.
class PatientCategoriesTest : public ClinicFixture {
 protected:
  DbResult<std::string> create(const CategoryForm& form) {
    // The id of the new row comes back on success; a refusal comes back as the error, which the
    // tests turn into text with outcome().
    return as_owner([&](WriteTx& tx) { return create_category(tx, form); });
  }
  // name_ar|name_en|active|kind|value of one row, '-' for NULL.
  std::string row(const std::string& id) {
    // In SQL, joining NULL with || makes the whole text NULL, so each nullable column gets its own
    // coalesce. The integers active and discount_value turn into text in the join, giving for
    // example "-|VIP|1|-|-".
    return q("SELECT coalesce(name_ar, '-') || '|' || coalesce(name_en, '-') || '|' || active || '|' || "
             "coalesce(discount_kind, '-') || '|' || coalesce(discount_value, '-') FROM patient_categories "
             "WHERE id = '" + id + "'");
  }
  void insert_raw(const std::string& id, const ColumnValues& columns) {
    auto r = as_owner([&](WriteTx& tx) { return insert_row(tx, "patient_categories", id, columns); });
    // An ASSERT in a helper leaves only the helper. The calling test runs on after a failed insert
    // and then usually fails on its own comparison as well.
    ASSERT_TRUE(r) << db_error_display(r.error());
  }
  // The listed categories without their changing time.
  std::string list_text() {
    auto list = list_patient_categories(*db_);
    // A failed read is returned as its error text, so it shows up in the caller's comparison
    // instead of dereferencing a missing list.
    if (!list) return db_error_display(list.error());
    nlohmann::ordered_json a = nlohmann::ordered_json::array();
    for (const auto& c : *list) {
      auto j = patient_category_to_json(c);
      // The time differs from run to run and is set to 0 so the text can be compared whole.
      // Assigning to an existing key of an ordered_json keeps its position, so the expected field
      // order still holds.
      j["updatedAt"] = 0;
      a.push_back(std::move(j));
    }
    return a.dump();
  }
};

// By default a form has no discount and is active, so a test names only what it is about.
CategoryForm form(std::optional<std::string> ar, std::optional<std::string> en,
                  std::optional<Discount> discount = std::nullopt, bool active = true) {
  return CategoryForm{std::move(ar), std::move(en), discount, active};
}

// An invalid discount alone gives invalid_discount, but together with blank names the answer is
// name_required, which fixes the order of the two checks.
TEST_F(PatientCategoriesTest, FormChecksNamesFirstThenTheDiscountBounds) {
  struct Case {
    CategoryForm form;
    std::string expected;
  };
  const Discount percent{DiscountKind::Percent, 0}, amount{DiscountKind::Amount, 0};
  // The discount is taken by value and the comma expression returns the changed copy, so percent
  // and amount keep their 0 for the next case.
  auto with = [](Discount d, std::int64_t v) { return d.value = v, d; };
  // Blank covers Unicode spaces too: U+00A0 and U+3000 count as no name. A percent is accepted up
  // to 10'000 and refused at 10'001; an amount is accepted from 1 to 10'000'000'000 and refused
  // one above. Zero and negative percents are refused.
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
    // Accepted cases leave their rows behind, so the count is taken anew for each case rather than
    // expected to be zero.
    const auto before = qi("SELECT count(*) FROM patient_categories");
    auto r = create(c.form);
    EXPECT_EQ(outcome(r), c.expected) << c.form.name_ar.value_or("-") << "/" << c.form.name_en.value_or("-");
    if (!r) {
      EXPECT_EQ(qi("SELECT count(*) FROM patient_categories"), before) << "a refused form writes nothing";
    }
  }
}

TEST_F(PatientCategoriesTest, CreateAndUpdateWriteTheFiveColumnsTrimmed) {
  // The Arabic name is empty once trimmed and is stored as NULL, not as empty text; the English
  // one loses its spaces and the line break.
  auto vip = create(form("  ", "  VIP\n"));
  ASSERT_TRUE(vip);
  EXPECT_EQ(row(*vip), "-|VIP|1|-|-");
  // In the text form of a UUID the dashes sit at positions 8 and 13, so position 14 holds the
  // version digit: the new id is a version 7 UUID.
  EXPECT_EQ((*vip)[14], '7');

  auto r = as_owner([&](WriteTx& tx) {
    // The form has no English name, so the stored "VIP" must become NULL; an update that skipped
    // absent fields would leave it there.
    return update_category(tx, *vip, form(" كبار ", std::nullopt, Discount{DiscountKind::Amount, 5000}, false));
  });
  ASSERT_TRUE(r) << db_error_display(r.error());
  EXPECT_EQ(row(*vip), "كبار|-|0|amount|5000") << "the form replaces the whole category";

  r = as_owner([&](WriteTx& tx) { return update_category(tx, *vip, form("كبار", std::nullopt)); });
  ASSERT_TRUE(r);
  EXPECT_EQ(row(*vip), "كبار|-|1|-|-") << "no discount clears both columns";

  auto missing = as_owner([&](WriteTx& tx) { return update_category(tx, "no-such-id", form("x", std::nullopt)); });
  EXPECT_EQ(outcome(missing), "not found");
  // After the soft delete the row is still in the table, yet an update must answer just as it does
  // for an unknown id.
  ASSERT_TRUE(as_owner([&](WriteTx& tx) { return soft_delete_row(tx, "patient_categories", *vip); }));
  auto deleted = as_owner([&](WriteTx& tx) { return update_category(tx, *vip, form("x", std::nullopt)); });
  EXPECT_EQ(outcome(deleted), "not found");
  // The category is deleted by now, and still the answer is name_required: the form is checked
  // before the row is looked up.
  auto invalid = as_owner([&](WriteTx& tx) { return update_category(tx, *vip, form(" ", std::nullopt)); });
  EXPECT_EQ(outcome(invalid), "name_required");
}

TEST_F(PatientCategoriesTest, StoredDiscountReadsByKindAndPositiveValueOnly) {
  struct Case {
    std::optional<std::string> kind;
    std::optional<std::int64_t> value;
    std::string expected;
  };
  // Kinds match exactly, so "Percent" is unknown. An unknown kind, a missing half or a value below
  // 1 reads as no discount rather than as an error, and 1 is the smallest value that counts.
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
  // Rows go in out of their expected order, so a list in insertion order would fail. The value 0,
  // the empty names and the row without a name could not come through the form.
  insert_raw("c-b", {{"name_ar", std::string("ب")}, {"discount_kind", std::string("percent")},
                     {"discount_value", std::int64_t{0}}});
  insert_raw("c-inactive", {{"name_ar", std::string("ت")}, {"active", std::int64_t{0}},
                            {"discount_kind", std::string("amount")}, {"discount_value", std::int64_t{2500}}});
  insert_raw("c-en", {{"name_ar", std::string("")}, {"name_en", std::string("Staff")}});
  insert_raw("c-none", {{"name_en", SqlValue{}}});
  insert_raw("c-a", {{"name_ar", std::string("أ")}, {"name_en", std::string("")},
                     {"discount_kind", std::string("percent")}, {"discount_value", SqlValue{}}});
  // This row has a proper name and is missing from the expected list only because it is
  // soft-deleted; the inactive one stays listed.
  insert_raw("c-gone", {{"name_ar", std::string("ث")}});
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
  // list_text blanks the time, so the real updated_at is compared here with the stored column.
  EXPECT_EQ(list->front().updated_at, qi("SELECT updated_at FROM patient_categories WHERE id = 'c-none'"));
}

// The fallback to the English name applies to a NULL Arabic name: "Alpha" comes before "Mid" and
// "Zed". With an empty Arabic name, as in the test above, the sort key stays the empty text.
TEST_F(PatientCategoriesTest, EnglishNameSortsAmongArabicNamesWhenTheArabicOneIsNull) {
  insert_raw("c-ar", {{"name_ar", std::string("Mid")}});
  insert_raw("c-en", {{"name_en", std::string("Alpha")}});
  insert_raw("c-z", {{"name_ar", std::string("Zed")}});
  auto list = list_patient_categories(*db_);
  ASSERT_TRUE(list);
  std::string ids;
  for (const auto& c : *list) ids += c.id + " ";
  EXPECT_EQ(ids, "c-en c-ar c-z ");
}

// Needs no database: it covers only the reading of JSON, which does not apply the form's bounds,
// so -5 and the largest 64-bit integer both pass.
TEST(DiscountJson, ReadsTheObjectAndArrayFormsAndRefusesEverythingElse) {
  struct Case {
    const char* text;
    std::string expected;  // the discount as JSON, or the start of the refusal
  };
  // Unknown fields such as "note" are ignored, and the array form takes exactly two items, kind
  // then value. 1e3 is refused although it is whole, because JSON parsing yields a floating-point
  // number. 9223372036854775808 is one above the signed 64-bit maximum and is refused, not
  // wrapped.
  const std::vector<Case> cases = {
      {R"(null)", "null"},
      {R"({"kind":"percent","value":1250,"note":"x"})", R"({"kind":"percent","value":1250})"},
      {R"(["amount",-5])", R"({"kind":"amount","value":-5})"},
      {R"({"kind":"amount","value":9223372036854775807})", R"({"kind":"amount","value":9223372036854775807})"},
      {R"({"kind":"fixed","value":1})", "unknown variant `fixed`"},
      {R"({"kind":"Percent","value":1})", "unknown variant `Percent`"},
      {R"({"kind":"amount","value":12.5})", "invalid type"},
      {R"({"kind":"amount","value":1e3})", "invalid type"},
      {R"({"kind":"amount","value":"5"})", "invalid type"},
      {R"({"kind":"amount","value":9223372036854775808})", "invalid value"},
      {R"({"kind":"amount"})", "missing field `value`"},
      {R"({"value":1})", "missing field `kind`"},
      {R"(["percent"])", "invalid length 1"},
      {R"(["percent",1,2])", "invalid length 3"},
      {R"(5)", "invalid type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = read_discount(nlohmann::json::parse(c.text));
    // JSON null is a successful read holding no discount, so it takes this branch and prints
    // "null"; a refusal is the other branch.
    if (read) {
      EXPECT_EQ(discount_to_json(*read).dump(), c.expected);
    } else {
      EXPECT_TRUE(read.error().starts_with(c.expected)) << read.error();
    }
    // The second entry point must accept and refuse the same texts; its result is compared with
    // read_discount, not with the table.
    std::optional<Discount> out;
    EXPECT_EQ(discount_from_json(nlohmann::json::parse(c.text), out), read.has_value());
  }
}

}  // namespace
}  // namespace vx::db
