// The starter catalogue: what a first load writes, what later loads leave
// alone, which existing rows count as present, and that a store that cannot
// answer a look-up ends the load with nothing written.

#include <gtest/gtest.h>

#include <functional>

#include "clinical_fixture.hpp"
#include "vx/db/clinical/procedure_catalog.hpp"

namespace vx::db::testing {
namespace {

class StarterCatalogueTest : public ClinicalFixture {
 protected:
  DbResult<std::uint32_t> load() {
    return as(owner(), [](WriteTx& tx) { return load_starter_catalogue(tx); });
  }
  std::string category(std::optional<std::string> name_ar, std::optional<std::string> name_en, bool active = true) {
    auto r = as(owner(), [&](WriteTx& tx) { return save_procedure_category(tx, std::nullopt, {name_ar, name_en, active}); });
    EXPECT_TRUE(r);
    return r ? *r : "";
  }
  std::string procedure(std::optional<std::string> name_ar, std::optional<std::string> name_en) {
    auto r = as(owner(), [&](WriteTx& tx) {
      return save_procedure(tx, std::nullopt, ProcedureInput{.name_ar = name_ar, .name_en = name_en});
    });
    EXPECT_TRUE(r);
    return r ? *r : "";
  }
  void trash(const std::string& table, const std::string& id) {
    write([&](WriteTx& tx) { return soft_delete_row(tx, table, id); });
  }
  // Moves every live category and procedure to the trash, which the load
  // treats as an empty catalogue.
  void clear_catalogue() {
    for (const char* table : {"procedures_catalog", "procedure_categories"}) {
      std::vector<std::string> ids;
      {
        auto c = db_->lock_reader();
        auto st = c->prepare("SELECT id FROM " + std::string(table) + " WHERE deleted_at IS NULL");
        ASSERT_TRUE(st);
        while (*st->step()) ids.push_back(st->column_text(0));
      }
      for (const auto& id : ids) trash(table, id);
    }
  }
  std::int64_t live(const std::string& table, const std::string& where = "1") {
    return qi("SELECT count(*) FROM " + table + " WHERE deleted_at IS NULL AND " + where);
  }
};

TEST_F(StarterCatalogueTest, AFirstLoadWritesTheWholeCatalogueAndASecondNothing) {
  const auto before = notes().size();
  auto first = load();
  ASSERT_TRUE(first) << db_error_display(first.error());
  EXPECT_EQ(*first, 29u);
  EXPECT_EQ(q("SELECT group_concat(sort || ':' || name_en || '/' || name_ar || ':' || active, '|') FROM "
              "(SELECT * FROM procedure_categories ORDER BY sort)"),
            "1:Diagnostic & preventive/التشخيص والوقاية:1|2:Restorative/الحشوات الترميمية:1|3:Endodontics/علاج "
            "الجذور:1|4:Periodontics/اللثة:1|5:Oral surgery/جراحة الفم:1|6:Prosthodontics/التركيبات:1|"
            "7:Orthodontics/التقويم:1|8:Cosmetic/التجميل:1|9:Pediatric/أسنان الأطفال:1");
  // Every procedure without code or price, active, taxed, unsorted.
  EXPECT_EQ(live("procedures_catalog", "code IS NULL AND default_price_pt = 0 AND active = 1 AND vat_exempt = 0 AND sort = 0"), 29);
  struct Row {
    const char* name_en;
    std::string expect;  // category sort | scope | effect | minutes | Arabic
  } rows[] = {
      {"Examination & consultation", "1|mouth|NULL|20|كشف واستشارة"},
      {"Fissure sealant", "1|tooth|NULL|20|سد الشقوق"},
      {"Composite filling", "2|surface|filling|45|حشو تجميلي (كومبوزيت)"},
      {"Root canal re-treatment", "3|tooth|rct|75|إعادة علاج جذور"},
      {"Pulpotomy", "3|tooth|NULL|30|بتر لب"},
      {"Dental implant", "5|tooth|implant|60|زراعة سن"},
      {"Bridge unit", "6|tooth|bridge|45|وحدة جسر"},
      {"Orthodontic appliance (per arch)", "7|arch|NULL|60|جهاز تقويم (لكل فك)"},
      {"Veneer", "8|tooth|NULL|45|قشرة تجميلية (فينير)"},
      {"Stainless steel crown (primary)", "9|tooth|crown|30|تاج ستانلس (لبني)"},
      {"Primary tooth extraction", "9|tooth|missing|20|خلع سن لبني"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(q("SELECT c.sort || '|' || p.scope || '|' || coalesce(p.chart_effect, 'NULL') || '|' || "
                "p.default_duration_min || '|' || p.name_ar FROM procedures_catalog p JOIN procedure_categories c ON "
                "c.id = p.category_id WHERE p.name_en = '" + std::string(row.name_en) + "'"),
              row.expect)
        << row.name_en;
  }
  ASSERT_EQ(notes().size(), before + 1);
  EXPECT_EQ(notes().back(), (std::vector<std::string>{"procedure_categories", "procedures_catalog"}));

  auto second = load();
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, 0u);
  EXPECT_EQ(notes().size(), before + 1);
  EXPECT_EQ(live("procedure_categories"), 9);
  EXPECT_EQ(live("procedures_catalog"), 29);
}

TEST_F(StarterCatalogueTest, ExistingRowsCountAsPresentByEitherLiveName) {
  std::string trashed;
  struct Case {
    const char* label;
    std::function<void()> arrange;
    std::uint32_t added;
    std::function<std::string()> check;
    std::string expect;
  } cases[] = {
      {"a renamed procedure keeps its Arabic name", [&] { procedure("خلع بسيط", "Extraction, simple"); }, 28,
       [&] { return std::to_string(live("procedures_catalog", "name_ar = 'خلع بسيط'")); }, "1"},
      {"a trashed starter procedure gets a new copy",
       [&] {
         trashed = procedure("أملجم", "Amalgam filling");
         trash("procedures_catalog", trashed);
       },
       29,
       [&] {
         return std::to_string(live("procedures_catalog", "name_en = 'Amalgam filling'")) + " " +
                (col("procedures_catalog", trashed, "deleted_at") == "NULL" ? "restored" : "still trashed");
       },
       "1 still trashed"},
      {"a clinic category named Endodontics is reused",
       [&] { category("علاج العصب", "Endodontics"); }, 29,
       [&] {
         return std::to_string(live("procedure_categories", "name_en = 'Endodontics'")) + " " +
                q("SELECT c.name_ar FROM procedures_catalog p JOIN procedure_categories c ON c.id = p.category_id "
                  "WHERE p.name_en = 'Pulpotomy' AND p.deleted_at IS NULL");
       },
       "1 علاج العصب"},
      {"an inactive category and procedure are present and stay so",
       [&] {
         const std::string off = category(std::nullopt, "Cosmetic", false);
         auto r = as(owner(), [&](WriteTx& tx) {
           return save_procedure(tx, std::nullopt, ProcedureInput{.name_en = "Veneer", .category_id = off, .active = false});
         });
         ASSERT_TRUE(r);
       },
       28,
       [&] {
         return q("SELECT group_concat(active) FROM procedure_categories WHERE deleted_at IS NULL AND name_en = 'Cosmetic'") +
                " " + q("SELECT group_concat(active) FROM procedures_catalog WHERE deleted_at IS NULL AND name_en = 'Veneer'");
       },
       "0 0"},
      {"a trashed starter category with live procedures is made again, empty",
       [&] {
         trashed = category("التجميل", "Cosmetic");
         const std::string old = trashed;
         for (const char* name : {"Teeth whitening", "Veneer"}) {
           auto r = as(owner(), [&](WriteTx& tx) {
             return save_procedure(tx, std::nullopt, ProcedureInput{.name_en = std::string(name), .category_id = old});
           });
           ASSERT_TRUE(r);
         }
         trash("procedure_categories", old);
       },
       27,
       [&] {
         // Placed after the trashed one, with none of its procedures.
         return q("SELECT (sort > " + col("procedure_categories", trashed, "sort") + ") || ':' || (SELECT count(*) FROM "
                  "procedures_catalog p WHERE p.category_id = c.id) FROM procedure_categories c WHERE deleted_at IS "
                  "NULL AND name_en = 'Cosmetic'");
       },
       "1:0"},
  };
  for (const auto& c : cases) {
    clear_catalogue();
    c.arrange();
    auto r = load();
    ASSERT_TRUE(r) << c.label << " " << db_error_display(r.error());
    EXPECT_EQ(*r, c.added) << c.label;
    EXPECT_EQ(c.check(), c.expect) << c.label;
  }
}

TEST_F(StarterCatalogueTest, AFailingCategoryLookUpEndsTheLoadWithNothingWritten) {
  // A live category whose id is no text: the look-up finds it and cannot read it.
  const std::string model = category(std::nullopt, "Periodontics");
  store_unchecked(
      "INSERT INTO procedure_categories (id, org_id, created_at, created_by_user, created_by_device, updated_at, "
      "updated_by_user, updated_by_device, hlc, name_en, sort, active) SELECT X'00', org_id, created_at, "
      "created_by_user, created_by_device, updated_at, updated_by_user, updated_by_device, hlc, 'Restorative', 2, 1 "
      "FROM procedure_categories WHERE id = '" + model + "'");
  const auto categories = qi("SELECT count(*) FROM procedure_categories");
  auto r = load();
  ASSERT_FALSE(r);
  EXPECT_NE(outcome(r), "ok");
  EXPECT_EQ(qi("SELECT count(*) FROM procedure_categories"), categories);
  EXPECT_EQ(qi("SELECT count(*) FROM procedures_catalog"), 0);
}

}  // namespace
}  // namespace vx::db::testing
