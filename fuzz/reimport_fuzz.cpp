// Bytes made into the sheets of a returned export behind a valid "_meta" of a
// small clinic: the analysis never crashes, and on every sheet it reads each
// filled row ends in exactly one of create, update, unchanged, protected or
// an issue.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "vx/core/ids.hpp"
#include "vx/core/key_wrap.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/clinic/organization.hpp"
#include "vx/dataio/reimport.hpp"
#include "vx/dataio/table_rows.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/settings.hpp"
#include "vx/db/store/write_tx.hpp"
#include "xl_cell_decoder.hpp"

namespace {

// Keeps one small clinic database for the whole process and turns each input into up to four data
// sheets plus a "_meta" sheet that describes them, then runs the re-import analysis on the lot.
// The input bytes choose the sheet kinds, row counts, ids and cells, while the organisation id,
// sheet names and column signatures are filled in to match, so the analysis reaches the rows. The
// counts it returns for a sheet are then compared with a separate count of that sheet's filled
// rows.
constexpr const char* kOrg = "0194a000-0000-7000-8000-0000000000aa";
// The first five are the ids of the rows seeded in clinic(). Index 3 has to stay the patient,
// since the seeding uses it by position, and the 6 in "pick % 6" has to stay the length of this
// list.
constexpr const char* kIds[] = {"doc-1", "chair-1", "proc-1", "0194b000-0000-7000-8000-000000000001", "appt-1", ""};

vx::db::Db& clinic() {
  static std::unique_ptr<vx::db::Db> db = [] {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/reimport-fuzz-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    vx::core::SecretBytes key(32);
    auto opened = vx::db::open_database(std::string(dir) + "/dental.db", key.span(), "fuzz");
    if (!opened) std::abort();
    auto db = std::move(*opened);
    vx::db::NewOrganization org;
    org.org_id = kOrg;
    org.profile.name_en = "Nile Clinic";
    org.device_id = db->device_id();
    org.device_name = "Reception";
    org.org_namespace = *vx::core::parse_uuid(kOrg);
    org.owner_id = "0194a000-0000-7000-8000-0000000000b1";
    org.owner.username = "owner";
    org.owner.secret_hash = "$argon2id$v=19$m=64,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2hoYXNoaGFzaA";
    org.settings = vx::db::org_settings_default();
    org.odk = vx::core::SecretBytes(32);
    auto wrapped = vx::core::wrap_key_with_code(std::span<const std::uint8_t, 32>(org.odk.data(), 32),
                                                "ABCD-EFGH-JKMN-PQRS-TVWX-YZ01", vx::core::KdfParams{64, 1, 1});
    if (!wrapped) std::abort();
    org.wrapped_odk = *wrapped;
    org.recovery_code = "ABCD-EFGH-JKMN-PQRS-TVWX-YZ01";
    if (!vx::db::create_organization(*db, vx::db::Actor{org.owner_id, vx::db::WriteSource::System}, org)) std::abort();
    using vx::db::SqlValue;
    // All five rows go in under one write transaction, the patient before the appointment that
    // names it. The first insert that fails ends the seeding, and the process aborts.
    auto seeded = vx::db::with_write_tx(*db, vx::db::Actor{org.owner_id, vx::db::WriteSource::Ui},
                                        [](vx::db::WriteTx& tx) -> vx::db::DbResult<void> {
      if (auto a = insert_row(tx, "doctors", "doc-1", {{"name_en", SqlValue{std::string("Dr A")}}}); !a) return a;
      if (auto a = insert_row(tx, "chairs", "chair-1", {{"name_en", SqlValue{std::string("C1")}}}); !a) return a;
      if (auto a = insert_row(tx, "procedures_catalog", "proc-1", {{"name_en", SqlValue{std::string("X")}}}); !a)
        return a;
      if (auto a = insert_row(tx, "patients", kIds[3], {{"name_en", SqlValue{std::string("P")}}}); !a) return a;
      return insert_row(tx, "appointments", "appt-1", {{"patient_id", SqlValue{std::string(kIds[3])}}});
    });
    if (!seeded) std::abort();
    return db;
  }();
  return *db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Noon UTC on that day. A fixed time makes the analysis depend on the input alone, so a failing
  // input can be replayed.
  static const vx::platform::ManualClock clock(1781524800000);  // 2026-06-15
  vx::db::Db& db = clinic();
  vx::fuzz::ByteReader in(data, size);
  const auto catalog = vx::dataio::export_sheet_catalog();
  std::vector<vx::xlsx::ReadSheet> sheets;
  vx::xlsx::ReadSheet meta{"_meta", true, {{vx::xlsx::Text{"key"}, vx::xlsx::Text{"value"}}}};
  meta.rows.push_back({vx::xlsx::Text{"kind"}, vx::xlsx::Text{"tallow-mere-export"}});
  meta.rows.push_back({vx::xlsx::Text{"org_id"}, vx::xlsx::Text{kOrg}});
  // A byte of 6 gives 1 + 6 % 4 = 3 sheets, or fewer if the input runs out first.
  const std::size_t count = 1 + in.byte() % 4;
  for (std::size_t s = 0; s < count && !in.empty(); ++s) {
    const auto& spec = catalog[in.byte() % catalog.size()];
    const std::string name = "s" + std::to_string(s);
    meta.rows.push_back({vx::xlsx::Text{"sheet." + std::string(spec.key)}, vx::xlsx::Text{name}});
    meta.rows.push_back({vx::xlsx::Text{"cols." + std::string(spec.key)}, vx::xlsx::Text{vx::dataio::layout_signature(spec)}});
    vx::xlsx::ReadSheet sheet{name, false, {{vx::xlsx::Text{"id"}}}};
    const std::size_t rows = in.byte() % 8;
    for (std::size_t r = 0; r < rows && !in.empty(); ++r) {
      vx::xlsx::Row row;
      const std::uint8_t pick = in.byte();
      // Three quarters of the byte values pick a listed id, so many rows meet a seeded one: 8
      // gives index 2, "proc-1". From 0xC0 up the id is an arbitrary cell.
      row.push_back(pick < 0xC0 ? vx::xlsx::CellValue{vx::xlsx::Text{kIds[pick % 6]}} : vx::fuzz::read_cell(in));
      // Ranges from none to one more than the sheet's columns, so rows can be cut short or run
      // past the end.
      const std::size_t cells = in.byte() % (spec.columns.size() + 2);
      for (std::size_t c = 0; c < cells && !in.empty(); ++c) row.push_back(vx::fuzz::read_cell(in));
      sheet.rows.push_back(std::move(row));
    }
    sheets.push_back(std::move(sheet));
  }
  // "_meta" has to go in last: the check below finds it again with sheets.back().
  sheets.push_back(std::move(meta));
  auto result = vx::dataio::analyze_reimport(db, sheets, "fuzz.xlsx", {}, {}, clock);
  // Every check of the workbook passes by construction.
  if (!result) std::abort();
  for (const auto& summary : result->sheets) {
    std::string recorded;
    // The same kind can be drawn twice and then has two "sheet." entries. The loop doesn't stop at
    // the first, so the later name is the one checked: s2 if s0 and s2 are of one kind.
    for (const auto& row : sheets.back().rows)
      if (row.size() == 2 && std::get<vx::xlsx::Text>(row[0]).text == "sheet." + summary.key)
        recorded = std::get<vx::xlsx::Text>(row[1]).text;
    const auto* sheet = vx::dataio::find_sheet_by_name(sheets, recorded);
    if (!sheet) std::abort();
    const auto filled = vx::dataio::count_data_rows(sheet->rows, 1);
    // Equality catches a row that was dropped as well as one counted twice.
    if (summary.create + summary.update + summary.unchanged + summary.protected_rows + summary.errors != filled)
      std::abort();
  }
  // The list may be shorter than the error count but never longer: 150 errors with 100 listed
  // issues pass.
  if (result->issues.size() > 100 || result->issues.size() > result->errors) std::abort();
  return 0;
}
