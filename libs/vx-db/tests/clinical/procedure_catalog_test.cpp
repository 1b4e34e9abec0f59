#include "vx/db/clinical/procedure_catalog.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "clinical_fixture.hpp"

namespace vx::db::testing {
namespace {

using vx::core::ToothCondition;

class ProcedureCatalogTest : public ClinicalFixture {
 protected:
  DbResult<std::string> save(ProcedureInput input, std::optional<std::string> id = std::nullopt) {
    return as(owner(), [&](WriteTx& tx) { return save_procedure(tx, id, input); });
  }
  DbResult<std::string> save_category(ProcedureCategoryInput input, std::optional<std::string> id = std::nullopt) {
    return as(owner(), [&](WriteTx& tx) { return save_procedure_category(tx, id, input); });
  }
  DbResult<void> delete_category(const std::string& id) {
    return as(owner(), [&](WriteTx& tx) { return delete_procedure_category(tx, id); });
  }

  // The saved row's ten columns and sort, or the refusal.
  std::string saved(const DbResult<std::string>& r) {
    if (!r) return outcome(r);
    return q("SELECT coalesce(code, 'NULL') || '|' || coalesce(name_ar, 'NULL') || '|' || coalesce(name_en, 'NULL') "
             "|| '|' || coalesce(default_duration_min, 'NULL') || '|' || coalesce(default_price_pt, 'NULL') || '|' "
             "|| coalesce(category_id, 'NULL') || '|' || scope || '|' || coalesce(chart_effect, 'NULL') || '|' || "
             "active || vat_exempt || '|sort ' || sort FROM procedures_catalog WHERE id = '" + *r + "'");
  }

  // procedure_from_row over one row of literal values, as text.
  std::string read(const std::string& values) {
    auto c = db_->lock_reader();
    auto st = c->prepare("SELECT " + values);
    EXPECT_TRUE(st);
    EXPECT_TRUE(st->step());
    auto p = procedure_from_row(*st);
    if (!p) return "error";
    auto opt = [](const std::optional<std::string>& t) { return t ? *t : std::string("none"); };
    return opt(p->code) + "|" + opt(p->name_ar) + "|" + opt(p->name_en) + "|" +
           (p->default_duration_min ? std::to_string(*p->default_duration_min) : "none") + "|" +
           std::to_string(p->default_price_pt) + "|" + opt(p->category_id) + "|" +
           std::string(procedure_scope_text(p->scope)) + "|" +
           (p->chart_effect ? std::string(vx::core::tooth_condition_text(*p->chart_effect)) : "none") + "|" +
           (p->active ? "1" : "0") + (p->vat_exempt ? "1" : "0");
  }

  static ProcedureInput named(ProcedureInput in = {}) {
    if (!in.name_ar && !in.name_en) in.name_en = "Scaling";
    return in;
  }
};

TEST_F(ProcedureCatalogTest, EdgeCasesOfTheCategoryOperationsTheSaveAndTheRowReader) {
  const std::string live = *save_category({std::nullopt, std::string("Live")});
  const std::string inactive = *save_category({std::nullopt, std::string("Off"), false});
  const std::string gone = *save_category({std::nullopt, std::string("Gone")});
  ASSERT_TRUE(delete_category(gone));
  const std::string sp = "   ";

  struct Case {
    const char* label;
    std::function<std::string()> run;
    std::string expect;
  } cases[] = {
      {"only an Arabic name", [&] { return saved(save(named({.name_ar = "تنظيف", .name_en = sp}))); },
       "NULL|تنظيف|NULL|NULL|0|NULL|tooth|NULL|10|sort 0"},
      {"names of spaces", [&] { return saved(save({.name_ar = sp, .name_en = "\t"})); }, "name_required"},
      {"duration 1", [&] { return saved(save(named({.default_duration_min = 1}))); },
       "NULL|NULL|Scaling|1|0|NULL|tooth|NULL|10|sort 0"},
      {"duration 480", [&] { return saved(save(named({.default_duration_min = 480}))); },
       "NULL|NULL|Scaling|480|0|NULL|tooth|NULL|10|sort 0"},
      {"duration 0", [&] { return saved(save(named({.default_duration_min = 0}))); }, "invalid_duration"},
      {"duration 481", [&] { return saved(save(named({.default_duration_min = 481}))); }, "invalid_duration"},
      {"price 10,000,000,000", [&] { return saved(save(named({.default_price_pt = 10'000'000'000}))); },
       "NULL|NULL|Scaling|NULL|10000000000|NULL|tooth|NULL|10|sort 0"},
      {"price 10,000,000,001", [&] { return saved(save(named({.default_price_pt = 10'000'000'001}))); },
       "invalid_price"},
      {"price -1", [&] { return saved(save(named({.default_price_pt = -1}))); }, "invalid_price"},
      {"category of spaces", [&] { return saved(save(named({.category_id = sp}))); },
       "NULL|NULL|Scaling|NULL|0|NULL|tooth|NULL|10|sort 0"},
      {"unknown category", [&] { return saved(save(named({.category_id = "nope"}))); }, "invalid_category"},
      {"deleted category", [&] { return saved(save(named({.category_id = gone}))); }, "invalid_category"},
      {"inactive category, trimmed", [&] { return saved(save(named({.category_id = " " + inactive + " "}))); },
       "NULL|NULL|Scaling|NULL|0|" + inactive + "|tooth|NULL|10|sort 0"},
      {"effect with arch scope",
       [&] { return saved(save(named({.chart_effect = ToothCondition::Crown, .scope = ProcedureScope::Arch}))); },
       "invalid_chart_effect"},
      {"effect with mouth scope",
       [&] { return saved(save(named({.chart_effect = ToothCondition::Filling, .scope = ProcedureScope::Mouth}))); },
       "invalid_chart_effect"},
      {"caries as effect", [&] { return saved(save(named({.chart_effect = ToothCondition::Caries}))); },
       "invalid_chart_effect"},
      {"extraction_needed as effect",
       [&] { return saved(save(named({.chart_effect = ToothCondition::ExtractionNeeded}))); },
       "invalid_chart_effect"},
      {"other as effect",
       [&] { return saved(save(named({.chart_effect = ToothCondition::Other, .scope = ProcedureScope::Surface}))); },
       "invalid_chart_effect"},
      {"mouth without effect", [&] { return saved(save(named({.scope = ProcedureScope::Mouth, .vat_exempt = true}))); },
       "NULL|NULL|Scaling|NULL|0|NULL|mouth|NULL|11|sort 0"},
      {"surface filling",
       [&] { return saved(save(named({.chart_effect = ToothCondition::Filling, .scope = ProcedureScope::Surface}))); },
       "NULL|NULL|Scaling|NULL|0|NULL|surface|filling|10|sort 0"},
      {"blank names before a bad duration", [&] { return saved(save({.default_duration_min = 0})); },
       "name_required"},
      {"bad duration before a bad price",
       [&] { return saved(save(named({.default_duration_min = 481, .default_price_pt = -1}))); },
       "invalid_duration"},
      {"update clears the code, keeps sort",
       [&] {
         auto id = save(named({.code = "C1"}));
         set_column("procedures_catalog", *id, {{"sort", std::int64_t{7}}});
         return saved(save(named({.code = sp, .active = false}), *id));
       },
       "NULL|NULL|Scaling|NULL|0|NULL|tooth|NULL|00|sort 7"},
      {"update of a deleted procedure",
       [&] {
         auto id = save(named());
         write([&](WriteTx& tx) { return soft_delete_row(tx, "procedures_catalog", *id); });
         return saved(save(named(), *id));
       },
       "not found"},
      {"category names of spaces", [&] { return outcome(save_category({sp, std::nullopt})); }, "name_required"},
      {"category saved trimmed, sort untouched by its update",
       [&] {
         auto r = save_category({std::string(" أ "), std::string(" "), false}, live);
         return outcome(r) + " " + q("SELECT coalesce(name_ar, 'NULL') || '|' || coalesce(name_en, 'NULL') || '|' || "
                                     "active || '|' || sort FROM procedure_categories WHERE id = '" + live + "'");
       },
       "ok أ|NULL|0|1"},
      {"update of a deleted category", [&] { return outcome(save_category({std::string("x")}, gone)); }, "not found"},
      {"next sort counts deleted rows",
       [&] {
         auto r = save_category({std::string("Next")});
         return col("procedure_categories", *r, "sort");
       },
       "4"},
      {"deleting a category in use",
       [&] {
         const std::string cat = *save_category({std::string("Used")});
         const std::string a = *save(named({.category_id = cat}));
         const std::string b = *save(named({.category_id = cat}));
         const std::string d = *save(named({.category_id = cat}));
         write([&](WriteTx& tx) { return soft_delete_row(tx, "procedures_catalog", d); });
         const std::int64_t audits = qi("SELECT count(*) FROM audit_log WHERE tbl = 'procedures_catalog'");
         std::vector<std::string> touched;
         auto r = as(owner(), [&](WriteTx& tx) -> DbResult<void> {
           auto del = delete_procedure_category(tx, cat);
           touched = touched_tables_to_vec(tx);
           return del;
         });
         return outcome(r) + " " + col("procedures_catalog", a, "category_id") + " " +
                col("procedures_catalog", b, "category_id") + " " +
                (col("procedures_catalog", d, "category_id") == cat ? "kept" : "lost") + " " +
                (col("procedure_categories", cat, "deleted_at") == "NULL" ? "live" : "deleted") + " " +
                std::to_string(qi("SELECT count(*) FROM audit_log WHERE tbl = 'procedures_catalog'") - audits) +
                " updates " + touched[0] + "," + touched[1];
       },
       "ok NULL NULL kept deleted 2 updates procedure_categories,procedures_catalog"},
      {"deleting a deleted category", [&] { return outcome(delete_category(gone)); }, "not found"},
      {"row: empty code, NULL price, Tooth scope, caries effect",
       [&] { return read("'p1', '', NULL, 'En', NULL, NULL, '', 'Tooth', 'caries', 1, 0"); },
       "none|none|En|none|0|none|tooth|caries|10"},
      {"row: NULL scope, unknown effect",
       [&] { return read("'p1', 'C', 'ع', NULL, 30, 500, 'cat', NULL, 'veneer', 0, 7"); },
       "C|ع|none|30|500|cat|tooth|none|01"},
      {"row: arch", [&] { return read("'p', NULL, NULL, NULL, NULL, 0, NULL, 'arch', NULL, 1, 0"); },
       "none|none|none|none|0|none|arch|none|10"},
      {"row: mouth", [&] { return read("'p', NULL, NULL, NULL, NULL, 0, NULL, 'mouth', NULL, 1, 0"); },
       "none|none|none|none|0|none|mouth|none|10"},
      {"row: surface", [&] { return read("'p', NULL, NULL, NULL, NULL, 0, NULL, 'surface', NULL, 1, 0"); },
       "none|none|none|none|0|none|surface|none|10"},
      {"row: text price", [&] { return read("'p', NULL, NULL, NULL, NULL, 'cheap', NULL, NULL, NULL, 1, 0"); },
       "error"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.run(), c.expect) << c.label;
}

TEST_F(ProcedureCatalogTest, TheFirstCategoryEverSavedGetsSortOne) {
  auto r = save_category({std::string("أول"), std::nullopt});
  ASSERT_TRUE(r) << db_error_display(r.error());
  EXPECT_EQ(col("procedure_categories", *r, "sort"), "1");
  EXPECT_EQ(col("procedure_categories", *r, "name_en"), "NULL");
}

}  // namespace
}  // namespace vx::db::testing
