// The built-in starter catalogue: nine categories and twenty-nine procedures
// named in Arabic and English, with their scope, chart effect and minutes.
// Codes and prices are the clinic's own, so none is given.

#include <array>
#include <string_view>

#include "vx/db/store/column_read.hpp"
#include "vx/db/clinical/procedure_catalog.hpp"

namespace vx::db {

namespace {

using vx::core::ToothCondition;

struct StarterCategory {
  std::string_view name_en;
  std::string_view name_ar;
};

struct StarterProcedure {
  std::string_view name_en;
  std::string_view name_ar;
  // The load uses this to index its id array with no bounds check, so it must stay between 0 and
  // 8.
  std::size_t category;  // index into kStarterCategories
  ProcedureScope scope;
  // Copied unchanged into the saved procedure; empty means the procedure carries no chart effect.
  std::optional<ToothCondition> chart_effect;
  std::uint32_t minutes;
};

// Position is the key here: procedures point at a category by its index, so "Simple extraction"
// with 4 lands in "Oral surgery". Add a new category at the end and raise the array size;
// inserting one in the middle would silently move every procedure behind it to the wrong category.
constexpr std::array<StarterCategory, 9> kStarterCategories = {{
    {"Diagnostic & preventive", "التشخيص والوقاية"},
    {"Restorative", "الحشوات الترميمية"},
    {"Endodontics", "علاج الجذور"},
    {"Periodontics", "اللثة"},
    {"Oral surgery", "جراحة الفم"},
    {"Prosthodontics", "التركيبات"},
    {"Orthodontics", "التقويم"},
    {"Cosmetic", "التجميل"},
    {"Pediatric", "أسنان الأطفال"},
}};

constexpr auto kTooth = ProcedureScope::Tooth;
constexpr auto kSurface = ProcedureScope::Surface;
constexpr auto kArch = ProcedureScope::Arch;
constexpr auto kMouth = ProcedureScope::Mouth;
constexpr std::optional<ToothCondition> kNone{};

// The size must match the number of rows. A size larger than the list still compiles and fills the
// rest with entries that have empty names and category 0, which the load would then try to save.
const std::array<StarterProcedure, 29> kStarterProcedures = {{
    {"Examination & consultation", "كشف واستشارة", 0, kMouth, kNone, 20},
    {"Dental X-ray (periapical)", "أشعة سنية (بيري أبيكال)", 0, kTooth, kNone, 10},
    {"Panoramic X-ray", "أشعة بانوراما", 0, kMouth, kNone, 10},
    {"Scaling & polishing", "تنظيف وتلميع", 0, kMouth, kNone, 45},
    {"Fluoride application", "تطبيق الفلورايد", 0, kMouth, kNone, 15},
    {"Fissure sealant", "سد الشقوق", 0, kTooth, kNone, 20},
    {"Composite filling", "حشو تجميلي (كومبوزيت)", 1, kSurface, ToothCondition::Filling, 45},
    {"Amalgam filling", "حشو أملجم", 1, kSurface, ToothCondition::Filling, 40},
    {"Glass ionomer filling", "حشو زجاجي (جلاس أيونومر)", 1, kSurface, ToothCondition::Filling, 30},
    {"Root canal treatment", "علاج جذور", 2, kTooth, ToothCondition::Rct, 60},
    {"Root canal re-treatment", "إعادة علاج جذور", 2, kTooth, ToothCondition::Rct, 75},
    {"Pulpotomy", "بتر لب", 2, kTooth, kNone, 30},
    {"Deep cleaning (per quadrant)", "تنظيف عميق (لكل ربع)", 3, kMouth, kNone, 45},
    {"Gingivectomy", "استئصال لثة", 3, kTooth, kNone, 30},
    {"Simple extraction", "خلع بسيط", 4, kTooth, ToothCondition::Missing, 30},
    {"Surgical extraction", "خلع جراحي", 4, kTooth, ToothCondition::Missing, 45},
    {"Wisdom tooth removal", "خلع ضرس العقل", 4, kTooth, ToothCondition::Missing, 60},
    {"Dental implant", "زراعة سن", 4, kTooth, ToothCondition::Implant, 60},
    {"Porcelain crown", "تاج بورسلين", 5, kTooth, ToothCondition::Crown, 45},
    {"Zirconia crown", "تاج زيركون", 5, kTooth, ToothCondition::Crown, 45},
    {"Bridge unit", "وحدة جسر", 5, kTooth, ToothCondition::Bridge, 45},
    {"Complete denture", "طقم أسنان كامل", 5, kArch, kNone, 60},
    {"Partial denture", "طقم أسنان جزئي", 5, kArch, kNone, 60},
    {"Orthodontic appliance (per arch)", "جهاز تقويم (لكل فك)", 6, kArch, kNone, 60},
    {"Orthodontic follow-up", "متابعة تقويم", 6, kMouth, kNone, 20},
    {"Teeth whitening", "تبييض الأسنان", 7, kMouth, kNone, 60},
    {"Veneer", "قشرة تجميلية (فينير)", 7, kTooth, kNone, 45},
    {"Stainless steel crown (primary)", "تاج ستانلس (لبني)", 8, kTooth, ToothCondition::Crown, 30},
    {"Primary tooth extraction", "خلع سن لبني", 8, kTooth, ToothCondition::Missing, 20},
}};

// Binds the English name as ?1 and the Arabic one as ?2 and steps once.
DbResult<bool> step_by_names(Statement& st, std::string_view name_en, std::string_view name_ar) {
  // Both look-ups below share this helper, so their SQL must keep ?1 for the English name and ?2
  // for the Arabic one. The result is false when the query gives no row.
  if (auto b = st.bind_text(1, name_en); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  if (auto b = st.bind_text(2, name_ar); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  return column_read::step(st);
}

// The live category carrying either name, or none.
DbResult<std::optional<std::string>> find_category(Connection& conn, const StarterCategory& category) {
  // One matching name is enough, so a category renamed in just one language is still found and not
  // created twice. Inactive rows match too, since only deleted_at is tested; a deleted category
  // does not match and is created afresh.
  auto st = conn.cached("SELECT id FROM procedure_categories WHERE deleted_at IS NULL AND (name_en = ?1 OR name_ar = ?2)");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  auto row = step_by_names(*st, category.name_en, category.name_ar);
  if (!row) return std::unexpected(row.error());
  // An empty optional means the query ran and found nothing, which the load answers by creating
  // the category. A failed query leaves through the error branches instead.
  if (!*row) return std::optional<std::string>{};
  auto id = column_read::required_text(*st, 0);
  if (!id) return std::unexpected(id.error());
  return std::optional<std::string>{std::move(*id)};
}

// Matches by either name among live rows, as for categories. The category plays no part, so a
// procedure the clinic has moved to another category still counts as present.
DbResult<bool> procedure_present(Connection& conn, const StarterProcedure& procedure) {
  auto st = conn.cached("SELECT count(*) FROM procedures_catalog WHERE deleted_at IS NULL AND (name_en = ?1 OR name_ar = ?2)");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  auto row = step_by_names(*st, procedure.name_en, procedure.name_ar);
  if (!row) return std::unexpected(row.error());
  // A count gives a row even when nothing matches, so the answer rests on the number and not on
  // whether a row came back.
  return *row && st->column_int64(0) > 0;
}

}  // namespace

// The reader stays locked until the function returns, because the statement belongs to that
// connection. Rows come by sort, with the creation time settling ties.
DbResult<std::vector<NamedRow>> list_procedure_categories(Db& db, bool include_inactive) {
  auto conn = db.lock_reader();
  // Two fixed texts, so the statement cache holds each form once.
  auto st = (*conn).cached(include_inactive
                               ? "SELECT id, name_ar, name_en, active FROM procedure_categories WHERE deleted_at IS NULL "
                                 "ORDER BY sort, created_at"
                               : "SELECT id, name_ar, name_en, active FROM procedure_categories WHERE deleted_at IS NULL "
                                 "AND active = 1 ORDER BY sort, created_at");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  std::vector<NamedRow> out;
  for (;;) {
    // The loop has no step of its own: each call moves to the next row and maps it, and an empty
    // value marks the end.
    auto row = named_row_from_row(*st);
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    out.push_back(std::move(**row));
  }
  return out;
}

// Works in two passes, because a procedure can be saved only once the id of its category is known.
// Loading again fills gaps: entries already present are left alone, and if all are present the
// result is 0. The result counts procedures only, not categories created on the way. After an
// error, the rows written so far are still part of the caller's transaction.
DbResult<std::uint32_t> load_starter_catalogue(WriteTx& tx) {
  // Runs parallel to kStarterCategories. The first loop fills slot i with either a found or a new
  // id, or returns, so no slot is still empty when the procedures are saved.
  std::array<std::string, kStarterCategories.size()> category_ids;
  for (std::size_t i = 0; i < kStarterCategories.size(); ++i) {
    const auto& category = kStarterCategories[i];
    // A look-up that fails is a store that cannot answer: creating a category
    // over it would report a failure as success, so the load ends here.
    auto found = find_category(tx.conn, category);
    if (!found) return std::unexpected(found.error());
    if (*found) {
      category_ids[i] = std::move(**found);
      // An existing category lends its id and is otherwise untouched, keeping the clinic's own
      // names and active flag.
      continue;
    }
    auto created = save_procedure_category(
        tx, std::nullopt, ProcedureCategoryInput{std::string(category.name_ar), std::string(category.name_en), true});
    if (!created) return std::unexpected(created.error());
    category_ids[i] = std::move(*created);
  }
  std::uint32_t added = 0;
  for (const auto& procedure : kStarterProcedures) {
    // The look-up uses the transaction's own connection, so it also sees procedures saved earlier
    // in this loop. Two starter entries sharing a name would therefore give one row.
    auto present = procedure_present(tx.conn, procedure);
    if (!present) return std::unexpected(present.error());
    // Skipped rather than updated, so a price, duration or scope the clinic has changed survives
    // another load.
    if (*present) continue;
    ProcedureInput input;
    input.name_ar = std::string(procedure.name_ar);
    input.name_en = std::string(procedure.name_en);
    // Translates the table index into a stored id: category 8 takes category_ids[8], the id found
    // or created for "Pediatric".
    input.category_id = category_ids[procedure.category];
    input.default_duration_min = procedure.minutes;
    input.default_price_pt = 0;
    input.chart_effect = procedure.chart_effect;
    input.scope = procedure.scope;
    input.vat_exempt = false;
    input.active = true;
    auto saved = save_procedure(tx, std::nullopt, input);
    if (!saved) return std::unexpected(saved.error());
    ++added;
  }
  return added;
}

}  // namespace vx::db
