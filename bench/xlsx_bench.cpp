// Reading and writing workbooks against the openpyxl anchor on the same rows:
// 100,000 seeded patient rows of 12 columns (names in both scripts, dates,
// phones, money, blanks). Times write_xlsx, read_workbook on our file and on
// the one openpyxl writes from the same rows, and runs bench/xlsx_anchor.py
// for openpyxl's write-only write and read-only reads of both files; when
// soffice is installed, also LibreOffice's conversion of openpyxl's file to
// CSV. Prints wall and CPU seconds, cells, and the ratios with their aim (by
// CPU time; a shared machine stretches wall times unevenly). The files live in
// a temporary folder, removed at the end unless --keep is given.
//
//   build/bench/xlsx_bench [rows] [--keep]
//   build/bench/xlsx_bench --read FILE [runs]   (read_workbook alone, for a profiler)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "bench_args.hpp"
#include "vx/xlsx/error.hpp"
#include "vx/xlsx/workbook_reader.hpp"
#include "vx/xlsx/workbook_writer.hpp"

namespace {

namespace o = vx::xlsx::output;
using vx::xlsx::ColumnKind;
using vx::xlsx::OutputCell;

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

const char* const kFirstNames[] = {"محمد", "أحمد", "فاطمة", "مريم", "يوسف", "Omar", "Sara", "Hana", "Karim", "Laila"};
const char* const kLastNames[] = {"عبد الله", "السيد", "حسن", "إبراهيم", "Mansour", "Fahmy", "Naguib", "El-Sayed"};
const char* const kNotes[] = {"حساسية من البنسلين", "Diabetic", "يفضل المواعيد الصباحية", "Braces since 2021"};

struct Table {
  std::vector<vx::xlsx::OutputColumn> columns;
  std::vector<std::vector<OutputCell>> rows;
};

o::Date random_date(std::mt19937_64& rng, int from_year, int to_year) {
  return o::Date{static_cast<std::int32_t>(std::uniform_int_distribution<int>(from_year, to_year)(rng)),
                 static_cast<std::uint32_t>(std::uniform_int_distribution<int>(1, 12)(rng)),
                 static_cast<std::uint32_t>(std::uniform_int_distribution<int>(1, 28)(rng))};
}

Table patients(std::size_t count) {
  std::mt19937_64 rng(20'240'315);
  const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  Table t;
  const std::pair<const char*, ColumnKind> heads[] = {
      {"File number", ColumnKind::Text}, {"First name", ColumnKind::Text}, {"Last name", ColumnKind::Text},
      {"Born", ColumnKind::Date},        {"Phone", ColumnKind::Text},      {"Second phone", ColumnKind::Text},
      {"Gender", ColumnKind::Text},      {"Registered", ColumnKind::DateTime}, {"Balance", ColumnKind::Money},
      {"Visits", ColumnKind::Integer},   {"Notes", ColumnKind::Text},      {"Active", ColumnKind::Bool}};
  for (const auto& [label, kind] : heads) t.columns.push_back({label, 18, false, kind});
  for (std::size_t i = 0; i < count; ++i) {
    std::vector<OutputCell> row;
    row.push_back(o::Text{"P-" + std::to_string(100'000 + i)});
    row.push_back(o::Text{kFirstNames[pick(10)]});
    row.push_back(o::Text{kLastNames[pick(8)]});
    row.push_back(random_date(rng, 1940, 2020));
    row.push_back(o::Text{"010" + std::to_string(10'000'000 + pick(89'999'999))});
    if (pick(3) == 0) {
      row.push_back(o::Text{"+9665" + std::to_string(10'000'000 + pick(89'999'999))});
    } else {
      row.push_back(o::Empty{});
    }
    row.push_back(o::Text{pick(2) == 0 ? "ذكر" : "أنثى"});
    const o::Date d = random_date(rng, 2015, 2024);
    row.push_back(o::DateTime{d.year, d.month, d.day, static_cast<std::uint32_t>(pick(24 * 60) * 60)});
    row.push_back(o::Money{static_cast<std::int64_t>(pick(2'000'000)) - 500'000});
    row.push_back(o::Integer{pick(60)});
    if (pick(4) == 0) {
      row.push_back(o::Text{kNotes[pick(4)]});
    } else {
      row.push_back(o::Empty{});
    }
    row.push_back(o::Bool{pick(5) != 0});
    t.rows.push_back(std::move(row));
  }
  return t;
}

// The rows for the anchor, one line a row, cells by tab: a kind letter and
// the value.
void save_rows(const Table& t, const std::filesystem::path& path) {
  std::ofstream out(path);
  for (std::size_t c = 0; c < t.columns.size(); ++c) out << (c ? "\t" : "") << "T" << t.columns[c].label;
  out << "\n";
  char buf[64];
  for (const auto& row : t.rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c) out << "\t";
      const OutputCell& cell = row[c];
      if (const auto* x = std::get_if<o::Text>(&cell)) out << "T" << x->text;
      if (const auto* x = std::get_if<o::Date>(&cell)) {
        std::snprintf(buf, sizeof buf, "D%04d-%02u-%02u", x->year, x->month, x->day);
        out << buf;
      }
      if (const auto* x = std::get_if<o::DateTime>(&cell)) {
        std::snprintf(buf, sizeof buf, "S%04d-%02u-%02u %02u:%02u:00", x->year, x->month, x->day, x->seconds / 3600,
                      x->seconds / 60 % 60);
        out << buf;
      }
      if (const auto* x = std::get_if<o::Money>(&cell)) out << "M" << x->piastres;
      if (const auto* x = std::get_if<o::Integer>(&cell)) out << "I" << x->value;
      if (const auto* x = std::get_if<o::Bool>(&cell)) out << "B" << (x->value ? 1 : 0);
    }
    out << "\n";
  }
}

std::size_t cells_of(const vx::xlsx::ReadWorkbook& book) {
  std::size_t n = 0;
  for (const auto& sheet : book.sheets)
    for (const auto& row : sheet.rows)
      for (const auto& cell : row) n += std::holds_alternative<vx::xlsx::Empty>(cell) ? 0 : 1;
  return n;
}

// Wall and CPU seconds of one measure. The ratios are taken by CPU time: on
// a shared machine other work, or a priority lowered for the interpreter,
// stretches the wall time of one side and not the other.
struct Timing {
  double wall = 0;
  double cpu = 0;
};

double process_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double children_cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_CHILDREN, &u);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// The best of `runs` reads of `path`: the run least disturbed.
Timing best_read(const std::filesystem::path& path, int runs, std::size_t& cells) {
  Timing best{1e300, 1e300};
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = process_cpu_seconds();
    const auto book = vx::xlsx::read_workbook(path);
    const Timing t{seconds_since(t0), process_cpu_seconds() - cpu0};
    if (!book) {
      std::fprintf(stderr, "read of %s failed: %s\n", path.c_str(),
                   std::string(vx::xlsx::xl_error_code(book.error())).c_str());
      std::exit(1);
    }
    cells = cells_of(*book);
    best.wall = std::min(best.wall, t.wall);
    best.cpu = std::min(best.cpu, t.cpu);
  }
  return best;
}

bool soffice_installed() { return std::system("command -v soffice > /dev/null 2>&1") == 0; }

// LibreOffice's headless conversion of `file` to CSV in `dir`, its start-up
// included as a user would meet it; a fresh profile in `dir` keeps it apart
// from any running instance. None when the conversion fails.
std::optional<Timing> soffice_csv(const std::filesystem::path& file, const std::filesystem::path& dir) {
  const std::string command = "soffice -env:UserInstallation=file://" + (dir / "lo-profile").string() +
                              " --headless --convert-to csv --outdir '" + dir.string() + "' '" + file.string() +
                              "' > /dev/null 2>&1";
  const auto t0 = std::chrono::steady_clock::now();
  const double cpu0 = children_cpu_seconds();
  if (std::system(command.c_str()) != 0) return std::nullopt;
  return Timing{seconds_since(t0), children_cpu_seconds() - cpu0};
}

void print_ratio(const char* against, Timing theirs, Timing ours) {
  const double ratio = theirs.cpu / ours.cpu;
  std::printf("  against %-22s %8.3f s cpu (%8.3f s wall)  ratio %6.1f by cpu, %6.1f by wall  (aim >= 10: %s)\n",
              against, theirs.cpu, theirs.wall, ratio, theirs.wall / ours.wall, ratio >= 10 ? "met" : "not met");
}

}  // namespace

int main(int argc, char** argv) {
  const vx::bench::Args args(argc, argv, "xlsx_bench [rows] [--keep]  |  xlsx_bench --read FILE [runs]");
  if (auto stop = args.refused(0)) return *stop;
  if (argc > 2 && std::string_view(argv[1]) == "--read") {
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    std::size_t cells = 0;
    const Timing t = best_read(argv[2], runs, cells);
    std::printf("read_workbook %s: best of %d %.3f s cpu, %.3f s wall, %zu cells\n", argv[2], runs, t.cpu, t.wall,
                cells);
    return 0;
  }
  std::size_t count = 100'000;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--keep") {
      keep = true;
    } else {
      count = std::strtoul(argv[i], nullptr, 10);
    }
  }
  const auto dir = std::filesystem::temp_directory_path() / ("vx-xlsx-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto ours = dir / "ours.xlsx", theirs = dir / "openpyxl.xlsx", rows = dir / "rows.tsv",
             anchor = dir / "anchor.txt";

  const Table table = patients(count);
  vx::xlsx::OutputWorkbook book;
  book.sheets.push_back({"Patients", table.columns, table.rows, true});
  auto t0 = std::chrono::steady_clock::now();
  const auto bytes = vx::xlsx::write_xlsx(book);
  const double write_s = seconds_since(t0);
  if (!bytes) return std::fprintf(stderr, "write failed\n"), 1;
  std::ofstream(ours, std::ios::binary) << *bytes;
  save_rows(table, rows);

  const char* source = std::getenv("VX_SOURCE_DIR");
  const std::string script = std::string(source ? source : VX_SOURCE_DIR) + "/bench/xlsx_anchor.py";
  // Debian's own interpreter, where python3-openpyxl is installed.
  const std::string command = "/usr/bin/python3 '" + script + "' '" + rows.string() + "' '" + ours.string() + "' '" +
                              theirs.string() + "' > '" + anchor.string() + "'";
  if (std::system(command.c_str()) != 0) return std::fprintf(stderr, "anchor failed: %s\n", command.c_str()), 1;
  struct Measure {
    Timing time;
    std::size_t cells = 0;
  };
  std::map<std::string, Measure> py;
  std::ifstream in(anchor);
  for (std::string key; in >> key;) in >> py[key].time.wall >> py[key].cells >> py[key].time.cpu;

  std::size_t ours_cells = 0, theirs_cells = 0;
  const Timing read_ours = best_read(ours, 3, ours_cells);
  const Timing read_theirs = best_read(theirs, 3, theirs_cells);

  std::printf("%zu rows x 12 columns, our file %.1f MB, openpyxl's %.1f MB\n", count, bytes->size() / 1e6,
              std::filesystem::file_size(theirs) / 1e6);
  std::printf("write_xlsx %.3f s; openpyxl write-only %.3f s cpu (%.3f s wall)\n", write_s, py["write"].time.cpu,
              py["write"].time.wall);
  std::printf("read_workbook of our file: %.3f s cpu (%.3f s wall), %zu cells; openpyxl read %zu\n", read_ours.cpu,
              read_ours.wall, ours_cells, py["read_ours"].cells);
  print_ratio("openpyxl read-only", py["read_ours"].time, read_ours);
  std::printf("read_workbook of openpyxl's file: %.3f s cpu (%.3f s wall), %zu cells; openpyxl read %zu\n",
              read_theirs.cpu, read_theirs.wall, theirs_cells, py["read_theirs"].cells);
  print_ratio("openpyxl read-only", py["read_theirs"].time, read_theirs);
  if (!soffice_installed()) {
    std::printf("  against LibreOffice to CSV: soffice is not installed, not measured\n");
  } else if (const auto lo = soffice_csv(theirs, dir)) {
    print_ratio("LibreOffice to CSV", *lo, read_theirs);
  } else {
    std::printf("  against LibreOffice to CSV: the conversion failed\n");
  }
  if (keep) {
    std::printf("files kept in %s\n", dir.c_str());
  } else {
    std::filesystem::remove_all(dir);
  }
  return 0;
}
