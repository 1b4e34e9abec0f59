#pragma once
// A clinic and a migration session over a sheet the test lays out: rows of
// text cells under one title row, a mapping naming their columns, and the
// analysis and apply run as the migration commands run them, with the
// progress they report kept for the test.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "import_moment.hpp"
#include "patients/patient_fixture.hpp"
#include "vx/dataio/migrate_analysis.hpp"
#include "vx/dataio/migrate_apply.hpp"
#include "vx/platform/clock.hpp"

namespace vx::dataio::testing {

// The exchange's fixtures stand on the store's; its value makers are named
// here so that a test's own makers of cell values never hide them.
using namespace vx::db::testing;
using vx::db::testing::integer;
using vx::db::testing::text;

// Two valid national ids of people born on 1990-01-01.
inline const std::string kNid1 = "29001010123467";
inline const std::string kNid2 = "29001010155551";

// A row of text cells; an empty text is an empty cell.
inline vx::xlsx::Row text_row(const std::vector<std::string>& texts) {
  vx::xlsx::Row row;
  for (const auto& t : texts) {
    if (t.empty())
      row.emplace_back(vx::xlsx::Empty{});
    else
      row.emplace_back(vx::xlsx::Text{t});
  }
  return row;
}

// The columns of the sheets laid out here, in order.
enum Col : std::uint32_t { kFileNo, kName, kPhone, kNationalId, kDob, kApptDate, kApptTime, kBalance, kCategory, kNameEn };

inline vx::xlsx::Row title_row() {
  return text_row({"File No.", "Name", "Phone", "National ID", "DOB", "Appt date", "Appt time", "Balance", "Category",
                   "Name English"});
}

// A data row: cells by column, the rest empty.
inline vx::xlsx::Row data_row(const std::vector<std::pair<Col, std::string>>& cells) {
  std::vector<std::string> texts(10);
  for (const auto& [c, t] : cells) texts[c] = t;
  return text_row(texts);
}

// Every column of title_row mapped to its field; days first.
inline Mapping full_mapping() {
  Mapping m;
  m.fields = {{ImportField::FileNo, kFileNo},         {ImportField::Name, kName},
              {ImportField::Phone1, kPhone},          {ImportField::NationalId, kNationalId},
              {ImportField::Dob, kDob},               {ImportField::ApptDate, kApptDate},
              {ImportField::ApptTime, kApptTime},     {ImportField::OpeningBalance, kBalance},
              {ImportField::Category, kCategory},     {ImportField::NameEn, kNameEn}};
  m.date_order = DateOrder::Dmy;
  return m;
}

class MigrationFixture : public PatientFixture {
 public:
  // The clinic's helpers, for the case tables' functions.
  using ClinicFixture::apply_as_remote;
  using ClinicFixture::as_owner;
  using ClinicFixture::q;
  using PatientFixture::add_patient;
  using PatientFixture::remove;
  using PatientFixture::update;

  // The session's one sheet: the title row, then `rows`.
  void load_sheet(std::vector<vx::xlsx::Row> rows, std::string file_name = "old-clinic.xlsx") {
    session_ = MigrationSession{};
    session_.file_name = std::move(file_name);
    vx::xlsx::ReadSheet sheet;
    sheet.name = "Patients";
    sheet.rows.push_back(title_row());
    for (auto& r : rows) sheet.rows.push_back(std::move(r));
    session_.sheets.push_back(std::move(sheet));
  }

  DbResult<MigrationSummary> analyze(const Mapping& mapping = full_mapping()) {
    progress_.clear();
    return analyze_migration_sheet(session_, *db_, mapping, recorder(), clock_);
  }

  DbResult<ImportResult> apply() {
    progress_.clear();
    return run_migration_import(session_, *db_, std::string(kOwnerId), recorder(), clock_);
  }

  MigrationProgress recorder() {
    return [this](std::uint32_t done, std::uint32_t total) {
      std::lock_guard lock(progress_mu_);
      progress_.emplace_back(done, total);
    };
  }

  std::string add_doctor() {
    std::string id = vx::core::new_uuid7_text();
    auto r = as_owner([&](WriteTx& tx) { return insert_row(tx, "doctors", id, {{"name_en", text("Dr Sami")}}); });
    EXPECT_TRUE(r) << db_error_display(r.error());
    return id;
  }

  // A category; `discount_kind` "percent" or "amount" with its value, or none.
  std::string add_category(const std::string& name_en, std::optional<std::string> discount_kind = {},
                           std::int64_t discount_value = 0) {
    std::string id = vx::core::new_uuid7_text();
    ColumnValues c{{"name_en", text(name_en)}};
    if (discount_kind) {
      c.emplace_back("discount_kind", text(*discount_kind));
      c.emplace_back("discount_value", integer(discount_value));
    }
    auto r = as_owner([&](WriteTx& tx) { return insert_row(tx, "patient_categories", id, c); });
    EXPECT_TRUE(r) << db_error_display(r.error());
    return id;
  }

  void set_last_issued(std::int64_t n) {
    const std::string id = q("SELECT id FROM file_number_state WHERE deleted_at IS NULL");
    update("file_number_state", id, {{"last_issued", integer(n)}});
  }

  std::vector<std::pair<std::uint32_t, std::uint32_t>> progress() {
    std::lock_guard lock(progress_mu_);
    return progress_;
  }

  vx::platform::ManualClock clock_{kJune15th2026};
  MigrationSession session_;
  std::mutex progress_mu_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> progress_;
};

}  // namespace vx::dataio::testing
