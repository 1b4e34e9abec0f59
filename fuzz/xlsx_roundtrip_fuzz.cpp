// Builds a workbook from arbitrary bytes (sheet names, columns and typed
// cells), writes it and reads it back: the write must succeed, and every
// sheet, name and cell must come back as written (integers and money as
// numbers, date-times as dates to the second, texts unguarded, only the
// characters XML cannot carry dropped).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "vx/core/utf8.hpp"
#include "vx/xlsx/read_model.hpp"
#include "vx/xlsx/sheet_writer.hpp"
#include "vx/xlsx/workbook_reader.hpp"
#include "vx/xlsx/workbook_writer.hpp"
// The writer's round-trip oracle, shared with the library's tests.
#include "../libs/vx-xlsx/tests/round_trip.hpp"

namespace {

namespace o = vx::xlsx::output;

// A one-way cursor over the fuzzer's input, which it points into without copying. Reading past the
// end yields zeros, so even an empty input builds a complete workbook.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Big-endian: the bytes 01 02 03 give 66051. Eight bytes fill the result, so more would push the
  // first ones out.
  std::uint64_t number(int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | byte();
    return v;
  }
  // A short text of the input's bytes, made valid UTF-8.
  std::string text() {
    // At most 11 bytes. The loop stops at the end of the input instead of padding the text with
    // zero bytes.
    const std::size_t n = byte() % 12;
    std::string out;
    for (std::size_t i = 0; i < n && at_ < size_; ++i) out.push_back(static_cast<char>(byte()));
    // One bad sequence, such as a character cut off by the length, replaces the whole text.
    return vx::core::is_valid_utf8(out) ? out : std::string("?");
  }
  bool more() const { return at_ < size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vx::xlsx;
  Bytes in(data, size);
  OutputWorkbook book;
  const int sheets = 1 + in.byte() % 3;
  for (int s = 0; s < sheets; ++s) {
    OutputSheet sheet;
    sheet.name = in.text();
    sheet.right_to_left = in.byte() % 2 == 1;
    const int columns = 1 + in.byte() % 4;
    for (int c = 0; c < columns; ++c) {
      // Braces evaluate their items left to right, so the same input always gives the same column.
      sheet.columns.push_back(OutputColumn{in.text(), static_cast<double>(in.byte()), in.byte() % 2 == 1,
                                           static_cast<ColumnKind>(in.byte() % 7)});
    }
    const int rows = in.byte() % 6;
    for (int r = 0; r < rows; ++r) {
      std::vector<OutputCell> row;
      // With 4 columns this gives 0 to 5 cells: empty rows, short rows, and rows one cell wider
      // than the declared columns.
      const int cells = in.byte() % (columns + 2);
      for (int c = 0; c < cells; ++c) {
        switch (in.byte() % 8) {
          case 0: row.push_back(o::Empty{}); break;
          case 1: row.push_back(o::Text{in.text()}); break;
          // Five bytes less 2^39 cover -549755813888 to 549755813887, far inside the 2^53 up to
          // which a double holds every integer exactly.
          case 2: row.push_back(o::Integer{static_cast<std::int64_t>(in.number(5)) - (1ll << 39)}); break;
          case 3: {
            double v = 0;
            const std::uint64_t bits = in.number(8);
            std::memcpy(&v, &bits, sizeof v);
            // The raw bits may spell an infinity or a NaN, and a NaN would never compare equal to
            // itself after reading.
            if (!std::isfinite(v)) v = 0;
            row.push_back(o::Number{v});
            break;
          }
          case 4: row.push_back(o::Bool{in.byte() % 2 == 1}); break;
          // The + 1 keeps the last day itself within reach of the remainder.
          case 5: row.push_back(vx::xlsx::testing::date_after_1900(in.number(3) % (vx::xlsx::testing::kLastDayAfter1900 + 1))); break;
          case 6: {
            const o::Date d = vx::xlsx::testing::date_after_1900(in.number(3) % (vx::xlsx::testing::kLastDayAfter1900 + 1));
            // Seconds of the day, 0 to 86399, with no fraction.
            row.push_back(o::DateTime{d.year, d.month, d.day, static_cast<std::uint32_t>(in.number(3) % 86'400)});
            break;
          }
          default: row.push_back(o::Money{static_cast<std::int64_t>(in.number(5)) - (1ll << 39)}); break;
        }
      }
      sheet.rows.push_back(std::move(row));
    }
    book.sheets.push_back(std::move(sheet));
  }
  while (in.more() && book.meta.size() < 3) book.meta.emplace_back(in.text(), in.text());

  const auto bytes = write_xlsx(book);
  if (!bytes) std::abort();
  auto read = read_workbook_bytes(*bytes, "r.xlsx", ReadLimits{});
  if (!read) std::abort();
  // The expected names come from here and not from sheet.name, since fuzzed names can be empty or
  // repeat.
  const auto names = final_sheet_names(book);
  // Any meta pairs add one sheet: 3 sheets with 2 pairs read back as 4. Checking the count first
  // keeps the indexing below in range.
  const std::size_t expected_sheets = book.sheets.size() + (book.meta.empty() ? 0 : 1);
  if (read->sheets.size() != expected_sheets) std::abort();
  for (std::size_t s = 0; s < book.sheets.size(); ++s) {
    const OutputSheet& sheet = book.sheets[s];
    const ReadSheet& got = read->sheets[s];
    const ReadSheet expected = vx::xlsx::testing::expected_sheet(sheet, vx::xlsx::testing::carried(names[s]), false);
    if (got.name != expected.name || got.hidden) std::abort();
    if (vx::xlsx::testing::unguarded(got.rows) != expected.rows) std::abort();
  }
  // The extra sheet must come last and hidden, so it never shifts the indexes compared above.
  if (!book.meta.empty() && (read->sheets.back().name != "_meta" || !read->sheets.back().hidden)) std::abort();
  return 0;
}
