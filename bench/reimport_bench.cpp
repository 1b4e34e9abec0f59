// Cost of a re-import of new patients: a workbook in the export's layout
// ("_meta" and a patients sheet of new rows, each with two mobile numbers,
// names, birth date, national id, address and notes, no two alike) written
// to a file, then read, analysed and applied; against the same patients and
// phones written through with_write_tx + insert_row in transactions of 500
// rows on a fresh store (the bulk write path). Prints each time, both rates,
// their ratio, and all again at twice the rows.
//
//   build/bench/reimport_bench [rows]     (default: 10000)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_args.hpp"
#include "bench_clinic.hpp"
#include "bench_store.hpp"
#include "bench_timing.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/store/db.hpp"
#include "vx/dataio/reimport.hpp"
#include "vx/dataio/reimport_apply.hpp"
#include "vx/dataio/sheets.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/write_tx.hpp"
#include "vx/platform/clock.hpp"
#include "vx/xlsx/workbook_reader.hpp"
#include "vx/xlsx/workbook_writer.hpp"

using namespace vx::db;
using namespace vx::dataio;

namespace {

constexpr const char* kOrgId = "0194a000-0000-7000-8000-000000000001";
constexpr int kBulkPerTransaction = 500;

std::string mobile(const char* prefix, int i) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%s%08d", prefix, i);
  return buf;
}
std::string national_id(int i) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "290010101%05d", i % 100000);
  return buf;
}
// The benchmark clinic's name pools: each first word is shared by a tenth or
// a twentieth of the patients, as in a real clinic.
std::string name_en(int i) { return vx::bench::name_en_of(i); }
std::string name_ar(int i) { return vx::bench::name_ar_of(i); }
// Birth dates spread over sixty years, so that equal names rarely meet an equal date.
vx::xlsx::output::Date birth_date(int i) {
  return {1950 + i % 60, static_cast<std::uint32_t>(1 + (i / 60) % 12), static_cast<std::uint32_t>(1 + (i / 720) % 28)};
}
std::string birth_text(int i) {
  const auto d = birth_date(i);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", d.year, d.month, d.day);
  return buf;
}
std::string address(int i) { return std::to_string(i) + " El-Tahrir St, Dokki, Giza"; }
std::string notes(int i) { return "Prefers morning appointments, file " + std::to_string(i); }

// The patients sheet of new rows and "_meta", as the export lays them out.
vx::xlsx::OutputWorkbook workbook(int rows) {
  const SheetSpec& spec = *find_sheet_spec("patients");
  vx::xlsx::OutputSheet sheet;
  sheet.name = "Patients";
  sheet.columns.push_back({"id", 10, true, vx::xlsx::ColumnKind::Text});
  for (const auto& c : spec.columns) sheet.columns.push_back({std::string(c.key), c.width, false, vx::xlsx::ColumnKind::Text});
  namespace out = vx::xlsx::output;
  for (int i = 0; i < rows; ++i) {
    std::vector<vx::xlsx::OutputCell> row(spec.columns.size() + 1, out::Empty{});
    const auto set = [&](std::string_view key, vx::xlsx::OutputCell cell) {
      for (std::size_t c = 0; c < spec.columns.size(); ++c)
        if (spec.columns[c].key == key) row[c + 1] = std::move(cell);
    };
    set("name_ar", out::Text{name_ar(i)});
    set("name_en", out::Text{name_en(i)});
    set("date_of_birth", birth_date(i));
    set("national_id", out::Text{national_id(i)});
    set("phones", out::Text{mobile("010", i) + "; " + mobile("011", i)});
    set("address", out::Text{address(i)});
    set("notes", out::Text{notes(i)});
    sheet.rows.push_back(std::move(row));
  }
  vx::xlsx::OutputWorkbook book;
  book.sheets.push_back(std::move(sheet));
  book.meta = {{"kind", "tallow-mere-export"}, {"org_id", kOrgId}, {"sheet.patients", "Patients"},
               {"cols.patients", layout_signature(spec)}};
  return book;
}

// A store of this organisation whose device issues file numbers.
std::unique_ptr<Db> clinic_store(vx::bench::BenchStore& store) {
  auto db = store.open([](Connection&) {});
  if (!db) return nullptr;
  auto r = with_write_tx(*db, Actor{}, [&](WriteTx& tx) {
    return insert_row(tx, "file_number_state", vx::core::new_uuid7_text(),
                      {{"issuer_device_id", SqlValue{db->device_id()}}, {"last_issued", SqlValue{std::int64_t{0}}}});
  });
  if (!r) return std::fprintf(stderr, "issuer: %s\n", db_error_display(r.error()).c_str()), nullptr;
  return db;
}

struct Times {
  double write_file_ms = 0, read_ms = 0, analyze_ms = 0, apply_ms = 0, bulk_ms = 0;
};

bool run(int rows, Times& t) {
  vx::bench::BenchStore store;
  auto db = clinic_store(store);
  if (!db) return false;
  const auto file = store.dir() / "export.xlsx";
  auto t0 = std::chrono::steady_clock::now();
  {
    auto bytes = vx::xlsx::write_xlsx(workbook(rows));
    if (!bytes) return std::fprintf(stderr, "write_xlsx failed\n"), false;
    std::ofstream(file, std::ios::binary).write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
  }
  t.write_file_ms = vx::bench::ms_since(t0);

  t0 = std::chrono::steady_clock::now();
  auto book = vx::xlsx::read_workbook(file);
  t.read_ms = vx::bench::ms_since(t0);
  if (!book) return std::fprintf(stderr, "read_workbook failed\n"), false;

  t0 = std::chrono::steady_clock::now();
  auto analysis = analyze_reimport(*db, book->sheets, book->file_name, {}, {}, vx::platform::system_clock());
  t.analyze_ms = vx::bench::ms_since(t0);
  if (!analysis) return std::fprintf(stderr, "analyze: %s\n", db_error_display(analysis.error()).c_str()), false;
  if (analysis->create != static_cast<std::uint32_t>(rows) || analysis->errors != 0)
    return std::fprintf(stderr, "analysis planned %u creates with %u issues\n", analysis->create, analysis->errors), false;

  t0 = std::chrono::steady_clock::now();
  auto applied = apply_reimport(*db, *analysis, std::nullopt, {}, {}, vx::platform::system_clock());
  t.apply_ms = vx::bench::ms_since(t0);
  if (!applied) return std::fprintf(stderr, "apply: %s\n", db_error_display(applied.error()).c_str()), false;

  // The same patients and phones through the bulk write path, on a fresh store.
  vx::bench::BenchStore bulk_store;
  auto bulk = bulk_store.open([](Connection&) {});
  if (!bulk) return false;
  t0 = std::chrono::steady_clock::now();
  for (int start = 0; start < rows; start += kBulkPerTransaction) {
    // The import source, as the apply writes: any device may number the files.
    auto r = with_write_tx(*bulk, Actor{std::nullopt, WriteSource::Import}, [&](WriteTx& tx) -> DbResult<void> {
      for (int i = start; i < std::min(rows, start + kBulkPerTransaction); ++i) {
        const std::string id = vx::core::new_uuid7_text();
        ColumnValues cols = {{"file_number", SqlValue{std::int64_t{i + 1}}}, {"name_ar", SqlValue{name_ar(i)}},
                             {"name_en", SqlValue{name_en(i)}},              {"date_of_birth", SqlValue{birth_text(i)}},
                             {"national_id", SqlValue{national_id(i)}},      {"address", SqlValue{address(i)}},
                             {"notes", SqlValue{notes(i)}}};
        if (auto w = insert_row(tx, "patients", id, cols); !w) return w;
        for (int p = 0; p < 2; ++p) {
          const std::string e164 = "+20" + mobile(p == 0 ? "10" : "11", i);
          if (auto w = insert_row(tx, "patient_phones", vx::core::new_uuid7_text(),
                                  {{"patient_id", SqlValue{id}}, {"e164", SqlValue{e164}},
                                   {"is_primary", SqlValue{std::int64_t{p == 0}}}, {"sort", SqlValue{std::int64_t{p}}}});
              !w)
            return w;
        }
      }
      return {};
    });
    if (!r) return std::fprintf(stderr, "bulk: %s\n", db_error_display(r.error()).c_str()), false;
  }
  t.bulk_ms = vx::bench::ms_since(t0);
  return true;
}

void print(int rows, const Times& t) {
  const double apply_rate = rows / (t.apply_ms / 1000), bulk_rate = rows / (t.bulk_ms / 1000);
  std::printf("rows %d\n", rows);
  std::printf("  write workbook file  %9.1f ms\n", t.write_file_ms);
  std::printf("  read_workbook        %9.1f ms\n", t.read_ms);
  std::printf("  analyze_reimport     %9.1f ms\n", t.analyze_ms);
  std::printf("  apply_reimport       %9.1f ms  %8.0f rows/s\n", t.apply_ms, apply_rate);
  std::printf("  bulk insert_row      %9.1f ms  %8.0f rows/s\n", t.bulk_ms, bulk_rate);
  vx::bench::judge("apply / bulk time", t.apply_ms / t.bulk_ms, 2.5, "x");
  vx::bench::judge("(read + analysis) / apply", (t.read_ms + t.analyze_ms) / t.apply_ms, 0.2, "x");
}

}  // namespace

int main(int argc, char** argv) {
  const vx::bench::Args args(argc, argv, "reimport_bench [rows, 1 to 99999]     (default: 10000)");
  if (auto stop = args.refused()) return *stop;
  const long long rows_asked = args.number(1, 10000);
  if (rows_asked <= 0 || rows_asked > 99999) return std::fprintf(stderr, "rows must be 1 to 99999\n"), 2;
  const int rows = static_cast<int>(rows_asked);
  Times one, two;
  if (!run(rows, one)) return 1;
  print(rows, one);
  if (rows * 2 <= 99999) {
    if (!run(rows * 2, two)) return 1;
    print(rows * 2, two);
    std::printf("twice the rows, time ratios:\n");
    vx::bench::judge("read, twice the rows", two.read_ms / one.read_ms, 2.3, "x");
    vx::bench::judge("analyze, twice the rows", two.analyze_ms / one.analyze_ms, 2.3, "x");
    vx::bench::judge("apply, twice the rows", two.apply_ms / one.apply_ms, 2.3, "x");
    vx::bench::judge("bulk, twice the rows", two.bulk_ms / one.bulk_ms, 2.3, "x");
  }
  return 0;
}
