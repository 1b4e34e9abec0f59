// Cost of the clinic export against openpyxl: a clinic of 100,000 patients
// (one or two phones, every fifth with an alert), 200,000 appointments and
// 100,000 issued one-line invoices, generated in a temporary folder removed
// at the end (or kept in a folder named with --keep, and used again by the
// next run); then timed build_clinic_export, write_xlsx and the file write,
// and the openpyxl anchor (bench/xlsx_anchor.py, write-only mode) writing a
// dump of the same sheets, cells and formats. Prints both times, their ratio
// and the peak memory of each side.
//
// Aim: openpyxl at least 4 times slower than ours.
//
//   build/bench/export_bench [--keep DIR [--fresh]]    (--fresh: generate the kept clinic again)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "bench_args.hpp"
#include "bench_clinic.hpp"
#include "bench_store.hpp"
#include "bench_timing.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/store/db.hpp"
#include "vx/dataio/export.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/write_tx.hpp"
#include "vx/platform/clock.hpp"
#include "vx/platform/file_read.hpp"
#include "vx/xlsx/workbook_writer.hpp"

using namespace vx::db;
using namespace vx::dataio;
namespace fs = std::filesystem;

namespace {

constexpr int kPatients = 100'000;
constexpr int kAppointments = 200'000;
constexpr int kInvoices = 100'000;
// Given to both write_doctors and write_appointments, so the appointments are generated for the
// same number of doctors as was written.
constexpr int kDoctors = 8;
// Batch size of in_batches: 100,000 patients or invoices take 50 transactions each.
constexpr int kPerTransaction = 2000;
// 2025-01-01 00:00 UTC.
constexpr std::int64_t kStartMs = 1'735'689'600'000;

// Runs `write(tx, i)` for i in [0, count) in transactions of kPerTransaction.
template <class F>
DbResult<void> in_batches(Db& db, int count, F&& write) {
  // The first failing write ends its batch, and the error is returned without starting the batches
  // after it.
  for (int start = 0; start < count; start += kPerTransaction) {
    auto r = with_write_tx(db, Actor{}, [&](WriteTx& tx) -> DbResult<void> {
      for (int i = start; i < std::min(count, start + kPerTransaction); ++i)
        if (auto w = write(tx, i); !w) return w;
      return {};
    });
    if (!r) return r;
  }
  return {};
}

// The order follows the references: doctors and patients come first, because appointments, extra
// phones, alerts and invoices need them. Any error stops the generation, and the caller then
// leaves out the marker of a finished clinic.
DbResult<void> generate(Db& db) {
  if (auto r = with_write_tx(db, Actor{}, [](WriteTx& tx) { return vx::bench::write_doctors(tx, kDoctors); }); !r)
    return r;
  auto patients = vx::bench::write_patients(db, kPatients);
  if (!patients) return std::unexpected(patients.error());
  // Position i holds the id of patient i; the phone, alert and invoice steps all pick their
  // patient by this index.
  const auto& ids = *patients;
  // A second phone for every other patient, an alert for every fifth.
  auto r = in_batches(db, kPatients, [&](WriteTx& tx, int i) -> DbResult<void> {
    // Even positions get the extra phone, stored as not primary and with sort 1.
    if (i % 2 == 0) {
      char phone[20];
      // The index is padded to eight digits, so each number is distinct: i = 42 gives
      // +201100000042. That is 13 characters and the terminator, within the 20 of the buffer.
      std::snprintf(phone, sizeof phone, "+2011%08d", i);
      if (auto w = insert_row(tx, "patient_phones", vx::core::new_uuid7_text(),
                              {{"patient_id", ids[i]}, {"e164", std::string(phone)}, {"is_primary", std::int64_t{0}},
                               {"sort", std::int64_t{1}}});
          !w)
        return w;
    }
    // Independent of the phone rule: patient 10 gets both a phone and an alert, patient 5 only the
    // alert.
    if (i % 5 == 0)
      return insert_row(tx, "patient_alerts", vx::core::new_uuid7_text(),
                        {{"patient_id", ids[i]}, {"severity", std::string("warning")},
                         {"text", std::string("Penicillin allergy")}, {"active", std::int64_t{1}}});
    return {};
  });
  if (!r) return r;
  if (auto a = vx::bench::write_appointments(db, ids, kAppointments, {2025, 1, 1}, 365, kDoctors); !a) return a;
  // The line goes in first: an issued invoice takes no new line.
  return in_batches(db, kInvoices, [&](WriteTx& tx, int i) -> DbResult<void> {
    // Made before either row, because the line has to name an invoice that is not inserted yet.
    const std::string invoice = vx::core::new_uuid7_text();
    // Gives 40 different prices from 15,000 to 112,500; i = 41 gives 17,500. With a quantity of 1,
    // the line total, subtotal and total all equal the price, so the sums agree.
    const std::int64_t price = 15'000 + (i % 40) * 2'500;
    if (auto w = insert_row(tx, "invoice_lines", vx::core::new_uuid7_text(),
                            {{"invoice_id", invoice}, {"description_en", std::string("Scaling and polishing")},
                             {"description_ar", std::string("تنظيف الجير")}, {"qty", std::int64_t{1}},
                             {"unit_price_pt", price}, {"line_total_pt", price}, {"sort", std::int64_t{0}}});
        !w)
      return w;
    // The modulo keeps the index within the patients; with equal counts each patient gets one
    // invoice. Issue times are five minutes apart, so 100,000 invoices span about 347 days. The
    // widening to 64 bits comes before the multiplication, since 99,999 * 300,000 does not fit a
    // 32-bit int.
    return insert_row(tx, "invoices", invoice,
                      {{"patient_id", ids[static_cast<std::size_t>(i) % ids.size()]},
                       {"applies_to", std::string("visit")},
                       {"status", std::string("issued")},
                       {"invoice_number", "INV-" + std::to_string(i + 1)},
                       {"issued_at", kStartMs + std::int64_t{i} * 300'000},
                       {"subtotal_pt", price},
                       {"total_pt", price}});
  });
}

// The clinic's profile, which the export's settings sheet reads; a clinic
// kept from an earlier run may lack it.
DbResult<void> ensure_profile(Db& db) {
  // The id is used for both the lookup and the insert, so a second call finds the row and writes
  // nothing.
  const std::string org = "0194a000-0000-7000-8000-000000000001";
  {
    // The inner block gives the reader and its statement back before the write transaction below
    // begins.
    auto c = db.lock_reader();
    auto st = c->prepare("SELECT 1 FROM org_profile WHERE id = ?1");
    if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
    if (auto b = st->bind_text(1, org); !b) return std::unexpected(db_error_from_sqlite(b.error()));
    auto row = st->step();
    if (!row) return std::unexpected(db_error_from_sqlite(row.error()));
    if (*row) return {};
  }
  return with_write_tx(db, Actor{}, [&](WriteTx& tx) {
    return insert_row(tx, "org_profile", org,
                      {{"name_ar", std::string("عيادة النور")}, {"name_en", std::string("Al Noor Clinic")}});
  });
}

// Makes the kept clinic when the folder holds no finished one, in a child
// process so that this process's peak memory is the export's alone.
bool ensure_clinic(const fs::path& dir, bool fresh) {
  // This marker is written last, after generate has succeeded. A folder left by an interrupted or
  // failed generation has no marker, so the next run builds the clinic again.
  const fs::path done = dir / "generated";
  if (!fresh && fs::exists(done)) return true;
  std::error_code ec;
  // Clears the remains of an earlier attempt, marker included. The error code form does not throw.
  fs::remove_all(dir, ec);
  std::printf("generating the clinic in %s (once)...\n", dir.c_str());
  // Without this flush, text still in the stdout buffer would be copied into the child and could
  // be printed twice.
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child < 0) return false;
  // The child leaves through _exit on each path, so it never returns into main, where the rest of
  // the benchmark and the removal of the temporary folder would run a second time.
  if (child == 0) {
    vx::bench::BenchStore store(dir, vx::bench::BenchStore::Kept{});
    auto db = store.open([](Connection&) {});
    if (!db) ::_exit(1);
    const auto t0 = std::chrono::steady_clock::now();
    if (auto r = generate(*db); !r) {
      std::fprintf(stderr, "generate: %s\n", db_error_display(r.error()).c_str());
      ::_exit(1);
    }
    std::printf("generated in %.1f s\n", vx::bench::ms_since(t0) / 1000);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before _exit.
    std::ofstream(done) << "ok\n";
    // _exit does not flush stdio buffers, so the timing line would be lost when stdout is not a
    // terminal.
    std::fflush(stdout);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Success needs a normal exit with status 0 and the marker on disk; a child killed by a signal,
  // for instance for lack of memory, counts as a failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && fs::exists(done);
}

// One dump field: backslash, tab and line breaks escaped.
void put_escaped(std::ofstream& out, std::string_view text) {
  // Working byte by byte leaves Arabic text intact, because no byte of a multi-byte UTF-8
  // character equals one of these ASCII characters.
  for (char c : text) {
    switch (c) {
      // The backslash has to be escaped too; otherwise a backslash followed by the letter t in the
      // text would look the same as an escaped tab.
      case '\\': out << "\\\\"; break;
      case '\t': out << "\\t"; break;
      case '\n': out << "\\n"; break;
      case '\r': out << "\\r"; break;
      default: out << c;
    }
  }
}

// The letters match the ones dump puts before cell values, so a column and its cells use one code.
// DateTime takes S because D stands for Date.
char kind_letter(vx::xlsx::ColumnKind kind) {
  using K = vx::xlsx::ColumnKind;
  switch (kind) {
    case K::Text: return 'T';
    case K::Number: return 'N';
    case K::Integer: return 'I';
    case K::Date: return 'D';
    case K::DateTime: return 'S';
    case K::Money: return 'M';
    case K::Bool: return 'B';
  }
  // Reached only by a value outside the listed kinds, which is then treated as text. With no
  // default label, compilers can warn when a new kind is not handled.
  return 'T';
}

// The workbook as the anchor reads it: "#sheet", "#col" and row lines, each
// cell a kind letter and its value ("" for an empty cell), then "#meta" pairs.
std::size_t dump(const vx::xlsx::OutputWorkbook& book, const fs::path& path) {
  namespace o = vx::xlsx::output;
  std::ofstream out(path);
  // Counts the cells that hold a value; empty ones are left out of the printed total.
  std::size_t cells = 0;
  char buf[64];
  for (const auto& sheet : book.sheets) {
    out << "#sheet\t";
    put_escaped(out, sheet.name);
    out << '\t' << (sheet.right_to_left ? 1 : 0) << '\n';
    for (const auto& c : sheet.columns) {
      out << "#col\t";
      put_escaped(out, c.label);
      out << '\t' << c.width << '\t' << (c.hidden ? 1 : 0) << '\t' << kind_letter(c.kind) << '\n';
    }
    for (const auto& row : sheet.rows) {
      for (std::size_t i = 0; i < row.size(); ++i) {
        // The tab is written before the check for an empty cell, so later cells keep their column:
        // text a, an empty cell and the integer 5 give "Ta", two tabs and "I5". A text cell with
        // no characters still writes its T and so differs from an empty cell.
        if (i) out << '\t';
        const auto& cell = row[i];
        if (std::holds_alternative<o::Empty>(cell)) continue;
        ++cells;
        if (const auto* x = std::get_if<o::Text>(&cell)) {
          out << 'T';
          put_escaped(out, x->text);
        } else if (const auto* x = std::get_if<o::Integer>(&cell)) {
          out << 'I' << x->value;
        } else if (const auto* x = std::get_if<o::Number>(&cell)) {
          // Seventeen significant digits are enough for a double to be read back as exactly the
          // same value.
          std::snprintf(buf, sizeof buf, "N%.17g", x->value);
          out << buf;
        } else if (const auto* x = std::get_if<o::Bool>(&cell)) {
          out << 'B' << (x->value ? 1 : 0);
        } else if (const auto* x = std::get_if<o::Date>(&cell)) {
          std::snprintf(buf, sizeof buf, "D%04d-%02u-%02u", x->year, x->month, x->day);
          out << buf;
        } else if (const auto* x = std::get_if<o::DateTime>(&cell)) {
          // The time is held as seconds since midnight: 45,296 becomes 12:34:56.
          std::snprintf(buf, sizeof buf, "S%04d-%02u-%02u %02u:%02u:%02u", x->year, x->month, x->day,
                        x->seconds / 3600, x->seconds / 60 % 60, x->seconds % 60);
          out << buf;
        } else if (const auto* x = std::get_if<o::Money>(&cell)) {
          // Written as a whole number of piastres, with no conversion to a fraction.
          out << 'M' << x->piastres;
        }
      }
      out << '\n';
    }
  }
  for (const auto& [key, value] : book.meta) {
    out << "#meta\t";
    put_escaped(out, key);
    out << '\t';
    put_escaped(out, value);
    out << '\n';
  }
  return cells;
}

// Linux gives ru_maxrss in KiB, hence the division by 1,024. The value is the highest point since
// the process began and never falls, so the place of each call decides what it covers.
double peak_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

// Control runs from the options to the clinic, then through the three timed steps of our export,
// and only then to the dump and the openpyxl script. The dump is made from the workbook the export
// built, so both writers get the same content.
int main(int argc, char** argv) {
  const vx::bench::Args args(argc, argv, "export_bench [--keep DIR [--fresh]]    (--fresh: generate the kept clinic again)");
  if (auto stop = args.refused(0)) return *stop;
  bool fresh = false;
  std::optional<fs::path> keep;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--fresh") fresh = true;
    else if (arg == "--keep" && i + 1 < argc) keep = argv[++i];
    else return std::fprintf(stderr, "usage: export_bench [--keep DIR [--fresh]]\n"), 2;
  }
  const fs::path kept = keep ? *keep : fs::temp_directory_path() / ("vx-export-bench-" + vx::core::new_uuid7_text());
  // The temporary clinic goes however the run ends.
  struct Scratch {
    // Empty for a kept clinic, which turns the removal off. The object is declared before the
    // store and the database, so it is destroyed after them and the folder goes only once they are
    // closed.
    fs::path dir;
    ~Scratch() {
      std::error_code ec;
      if (!dir.empty()) fs::remove_all(dir, ec);
    }
  } scratch{keep ? fs::path() : kept};
  // Runs before this process opens the database, since SQLite connections must not be carried
  // across a fork. Without --keep the clinic is always generated.
  if (!ensure_clinic(kept, fresh || !keep)) return std::fprintf(stderr, "could not generate the clinic\n"), 1;
  vx::bench::BenchStore store(kept, vx::bench::BenchStore::Kept{});
  auto db = store.open([](Connection&) {});
  if (!db) return 1;
  if (auto r = ensure_profile(*db); !r) return std::fprintf(stderr, "profile: %s\n", db_error_display(r.error()).c_str()), 1;
  // Taken with the database open and the profile in place, as the baseline printed beside the peak
  // after the export.
  const double before_mib = peak_mib();

  auto t0 = std::chrono::steady_clock::now();
  auto built = build_clinic_export(*db, {}, true, {}, vx::platform::system_clock());
  const double build_ms = vx::bench::ms_since(t0);
  if (!built) return std::fprintf(stderr, "export: %s\n", db_error_display(built.error()).c_str()), 1;
  t0 = std::chrono::steady_clock::now();
  auto bytes = vx::xlsx::write_xlsx(built->workbook);
  const double write_ms = vx::bench::ms_since(t0);
  if (!bytes) return std::fprintf(stderr, "write_xlsx failed\n"), 1;
  const fs::path ours = store.dir() / "ours.xlsx", theirs = store.dir() / "openpyxl.xlsx",
                 cells_file = store.dir() / "cells.tsv", anchor_out = store.dir() / "anchor.txt";
  t0 = std::chrono::steady_clock::now();
  {
    std::ofstream out(ours, std::ios::binary);
    out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    // Pushes the buffered bytes out before the check, so a failed write shows here and not
    // unnoticed in the destructor. The time covers handing the data to the system, not a forced
    // sync to disk.
    out.flush();
    if (!out) return std::fprintf(stderr, "file write failed\n"), 1;
  }
  const double file_ms = vx::bench::ms_since(t0);
  // Read before the dump, so that memory used for the dump does not count towards the export.
  const double ours_mib = peak_mib();
  const double ours_ms = build_ms + write_ms + file_ms;

  const std::size_t cells = dump(built->workbook, cells_file);
  const std::size_t size = bytes->size();
  // Swapping with a temporary frees the buffer at the end of the statement, where clear() could
  // keep the capacity. The size was saved above for the report.
  std::string().swap(*bytes);
  // Debian's own interpreter, where scripts/setup installs python3-openpyxl.
  const std::string command = "/usr/bin/python3 '" VX_SOURCE_DIR "/bench/xlsx_anchor.py' --workbook '" +
                              cells_file.string() + "' '" + theirs.string() + "' > '" + anchor_out.string() + "'";
  // A non-zero result means the script failed or could not be started; its figures are not read
  // then.
  if (std::system(command.c_str()) != 0) return std::fprintf(stderr, "anchor failed: %s\n", command.c_str()), 1;
  std::map<std::string, double> py;
  auto anchor_text = vx::platform::read_file_text(anchor_out, "anchor figures", 1 << 16);
  if (!anchor_text) return std::fprintf(stderr, "anchor figures unreadable: %s\n", anchor_out.c_str()), 1;
  std::istringstream in(*anchor_text);
  // Reads pairs of a name and a number: "write 12.5" sets py["write"] to 12.5, which becomes
  // 12,500 ms below. A name the script did not print reads as 0.
  for (std::string key; in >> key;) in >> py[key];
  const double theirs_ms = py["write"] * 1000;

  std::printf("clinic: %d patients, %d appointments, %d invoices; %u rows in %zu sheets, %zu cells\n", kPatients,
              kAppointments, kInvoices, built->total_rows, built->workbook.sheets.size(), cells);
  std::printf("  build_clinic_export  %9.1f ms\n", build_ms);
  std::printf("  write_xlsx           %9.1f ms   %.1f MB\n", write_ms, static_cast<double>(size) / 1e6);
  std::printf("  file write           %9.1f ms\n", file_ms);
  std::printf("  ours, all three      %9.1f ms   peak memory %.0f MiB (%.0f MiB before the export)\n", ours_ms,
              ours_mib, before_mib);
  std::printf("  openpyxl write-only  %9.1f ms   peak memory %.0f MiB (with the parsed dump)\n", theirs_ms,
              py["peak_mib"]);
  // Above 1 means ours is faster: 12,000 ms against 2,400 ms gives 5.00 and meets the aim. A
  // missed aim changes only the printed word, not the exit status.
  const double ratio = theirs_ms / ours_ms;
  std::printf("  openpyxl / ours      %9.2f   (aim: at least 4): %s\n", ratio, ratio >= 4 ? "met" : "MISSED");
  std::error_code ec;
  // Takes the files of this run out of a kept folder and leaves the clinic and its marker for the
  // next run.
  fs::remove(ours, ec);
  fs::remove(theirs, ec);
  fs::remove(cells_file, ec);
  fs::remove(anchor_out, ec);
  return 0;
}
