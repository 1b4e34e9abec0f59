/*
 * Turns the bytes of a delimited text file into one sheet. The bytes are first decoded to UTF-8,
 * and both the delimiter guess and the parse work on that decoded text, so neither has to know the
 * source encoding. The parse walks the text once and hands finished fields and rows to a builder,
 * which charges them to a cell budget before storing them. The first limit or decoding failure
 * ends the read with its error, and no partial sheet is returned.
 */
#include "vx/xlsx/delimited.hpp"

#include <array>
#include <optional>

#include "char_codes.hpp"
#include "vx/core/unicode_text.hpp"
#include "vx/core/utf8.hpp"

namespace vx::xlsx {
namespace {

// Bytes 0x80 to 0xFF of code page 1256, as Microsoft publishes it.
constexpr std::array<std::uint16_t, 128> kWindows1256 = {
    0x20AC, 0x067E, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0679, 0x2039, 0x0152, 0x0686, 0x0698, 0x0688,
    0x06AF, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x06A9, 0x2122, 0x0691, 0x203A, 0x0153, 0x200C, 0x200D, 0x06BA,
    0x00A0, 0x060C, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x06BE, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x061B, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x061F,
    0x06C1, 0x0621, 0x0622, 0x0623, 0x0624, 0x0625, 0x0626, 0x0627,
    0x0628, 0x0629, 0x062A, 0x062B, 0x062C, 0x062D, 0x062E, 0x062F,
    0x0630, 0x0631, 0x0632, 0x0633, 0x0634, 0x0635, 0x0636, 0x00D7,
    0x0637, 0x0638, 0x0639, 0x063A, 0x0640, 0x0641, 0x0642, 0x0643,
    0x00E0, 0x0644, 0x00E2, 0x0645, 0x0646, 0x0647, 0x0648, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x0649, 0x064A, 0x00EE, 0x00EF,
    0x064B, 0x064C, 0x064D, 0x064E, 0x00F4, 0x064F, 0x0650, 0x00F7,
    0x0651, 0x00F9, 0x0652, 0x00FB, 0x00FC, 0x200E, 0x200F, 0x06D2,
};

// The order breaks ties: guess_delimiter replaces its best candidate only for a strictly better
// one, so of two equal candidates the earlier stays.
constexpr char kCandidates[] = {',', ';', '\t', '|'};
constexpr std::size_t kSampleLines = 30;

std::unexpected<XlError> fail(XlError e) { return std::unexpected(e); }

// UTF-16 after its mark; none for an odd length or an unpaired surrogate.
std::optional<std::string> decode_utf16(std::string_view bytes, bool big_endian) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string out;
  // Enough without regrowing: a two-byte unit becomes at most three bytes of UTF-8, and a
  // surrogate pair's four bytes become four.
  out.reserve(bytes.size() * 3 / 2);
  const auto unit = [&](std::size_t i) -> std::uint32_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return big_endian ? (a << 8 | b) : (b << 8 | a);
  };
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    std::uint32_t c = unit(i);
    // A low surrogate met here has no high one before it, because the branch below steps over the
    // second half of a pair.
    if (c >= 0xDC00 && c <= 0xDFFF) return std::nullopt;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 2 >= bytes.size()) return std::nullopt;
      const std::uint32_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // For the pair D83D DE00: 0x3D shifted left by 10 is 0xF400, and with 0x200 and 0x10000
      // added the scalar is U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    append_utf8(c, out);
  }
  return out;
}

// The order of the tests matters. UTF-16 holds zero bytes for ASCII characters, so its marks are
// looked for before a zero byte rejects the file. UTF-8 is tried before code page 1256, because
// the code page gives a character to any byte and so would accept everything.
std::expected<std::string, XlError> decode_text(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.starts_with("\xEF\xBB\xBF")) {
    const std::string_view rest = bytes.substr(3);
    // A file that carries the UTF-8 mark has named its encoding, so malformed bytes are an error
    // here and do not fall through to the code page.
    if (!core::is_valid_utf8(rest)) return fail(XlError::NotASpreadsheet);
    return std::string(rest);
  }
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    auto text = decode_utf16(bytes.substr(2), bytes[0] == '\xFE');
    if (!text) return fail(XlError::NotASpreadsheet);
    return std::move(*text);
  }
  if (bytes.find('\0') != std::string_view::npos) return fail(XlError::NotASpreadsheet);
  if (core::is_valid_utf8(bytes)) return std::string(bytes);
  return decode_windows_1256(bytes);
}

// Ends fields and rows into the sheet's rows, within the read's bounds.
class RowBuilder {
 public:
  // Keeps references to both arguments, so they must outlive the builder.
  RowBuilder(const ReadLimits& limits, CellBudget& budget) : limits_(limits), budget_(budget) {}

  // Charges the field before storing it. `quoted` separates a written empty string from nothing at
  // all: in `a,"",` the second field becomes an empty Text and the third an Empty. The field is
  // cleared for the caller on success only.
  XlStatus end_field(std::string& field, bool quoted) {
    if (row_.size() >= limits_.max_columns) return fail(XlError::TooManyColumns);
    if (XlStatus s = budget_.take_cells(1); !s) return s;
    if (!field.empty() || quoted) {
      if (XlStatus s = budget_.take_text_bytes(field.size()); !s) return s;
      row_.push_back(Text{field});
    } else {
      row_.emplace_back();  // Empty
    }
    field.clear();
    return {};
  }

  XlStatus end_row() {
    if (rows_.size() >= limits_.max_rows) return fail(XlError::TooManyRows);
    // A row costs one cell beyond its fields, so a file of bare line breaks uses up the budget
    // too. Trailing empties are removed after they were charged: `a,,` costs three cells and one
    // for the row, and keeps one cell.
    if (XlStatus s = budget_.take_cells(1); !s) return s;
    while (!row_.empty() && std::holds_alternative<Empty>(row_.back())) row_.pop_back();
    rows_.push_back(std::move(row_));
    // Gives the moved-from row a known empty state before the next field is added.
    row_ = Row{};
    return {};
  }

  bool row_has_cells() const { return !row_.empty(); }
  std::vector<Row> take_rows() { return std::move(rows_); }

 private:
  const ReadLimits& limits_;
  CellBudget& budget_;
  Row row_;
  std::vector<Row> rows_;
};

// Cuts at the last dot: "a.b.csv" gives "a.b", while ".csv" leaves an empty stem and gives
// "Sheet1".
std::string sheet_name_of(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  const std::string_view stem = dot == std::string_view::npos ? file_name : file_name.substr(0, dot);
  return stem.empty() ? std::string("Sheet1") : std::string(stem);
}

}  // namespace

std::string decode_windows_1256(std::string_view bytes) {
  std::string out;
  // An estimate: Arabic letters take two bytes in UTF-8, but some entries of the table, such as
  // the euro sign, take three and may make the string grow.
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out.push_back(ch);
    } else {
      append_utf8(kWindows1256[b - 0x80], out);
    }
  }
  return out;
}

// Scores a candidate by how many sample lines hold it as often as the first one does. For the
// lines `a;b,c`, `d;e` and `f;g,h` the semicolon counts 1, 1, 1 and scores 3, the comma counts 1,
// 0, 1 and scores 2, so the semicolon wins. With no candidate in the first sample line the answer
// is a comma.
char guess_delimiter(std::string_view text) {
  std::array<std::string_view, kSampleLines> sample;
  std::size_t lines = 0;
  std::size_t from = 0;
  while (lines < kSampleLines && from <= text.size()) {
    const std::size_t lf = text.find('\n', from);
    std::string_view line = text.substr(from, lf == std::string_view::npos ? std::string_view::npos : lf - from);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Blank lines are left out, so they neither use up the sample nor become the first line that
    // the others are compared with.
    if (!core::trim_white_space(line).empty()) sample[lines++] = line;
    if (lf == std::string_view::npos) break;
    from = lf + 1;
  }
  char best = ',';
  std::size_t best_score = 0;
  std::size_t best_v = 0;
  for (const char candidate : kCandidates) {
    std::array<std::size_t, kSampleLines> counts{};
    for (std::size_t i = 0; i < lines; ++i) {
      bool quoted = false;
      for (const char c : sample[i]) {
        if (c == '"') {
          // A doubled quote flips the state twice and so leaves it as it was.
          quoted = !quoted;
        } else if (c == candidate && !quoted) {
          ++counts[i];
        }
      }
    }
    const std::size_t v = lines > 0 ? counts[0] : 0;
    if (v == 0) continue;
    std::size_t score = 0;
    for (std::size_t i = 0; i < lines; ++i) score += counts[i] == v ? 1 : 0;
    // On equal scores the candidate that splits the first line into more fields wins.
    if (score > best_score || (score == best_score && v > best_v)) {
      best = candidate;
      best_score = score;
      best_v = v;
    }
  }
  return best;
}

// Two flags drive the parse: `in_quotes` holds while inside quotation marks, and `quoted` stays
// set after they close until the field ends, so that the builder knows an empty field was written.
// The field `"a ""b"""` comes out as `a "b"`.
std::expected<ReadSheet, XlError> read_delimited_text(std::string_view bytes, std::string_view file_name,
                                                      const ReadLimits& limits) {
  auto decoded = decode_text(bytes);
  if (!decoded) return std::unexpected(decoded.error());
  const std::string_view text = *decoded;
  if (core::trim_white_space(text).empty()) return fail(XlError::EmptyFile);
  const char delimiter = guess_delimiter(text);

  CellBudget budget(limits);
  RowBuilder builder(limits, budget);
  const std::uint64_t max_field = limits.max_text_bytes_of_one();
  std::string field;
  bool quoted = false;
  bool in_quotes = false;
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (in_quotes) {
      if (c == '"') {
        // A doubled quote inside quotation marks stands for one quote character; a single one
        // closes them.
        if (i + 1 < n && text[i + 1] == '"') {
          field.push_back('"');
          i += 2;
        } else {
          in_quotes = false;
          ++i;
        }
      } else {
        field.push_back(c);
        ++i;
      }
    } else if (c == '"' && field.empty() && !quoted) {
      // A quote opens a quoted field only as its first character; in `5"` the field already has
      // text, so the quote is kept as data.
      in_quotes = quoted = true;
      ++i;
    } else if (c == delimiter) {
      if (XlStatus s = builder.end_field(field, quoted); !s) return std::unexpected(s.error());
      quoted = false;
      ++i;
    } else if (c == '\n' || c == '\r') {
      if (XlStatus s = builder.end_field(field, quoted); !s) return std::unexpected(s.error());
      quoted = false;
      if (XlStatus s = builder.end_row(); !s) return std::unexpected(s.error());
      // CR LF is one line end; taking it as two would add an empty row after each line.
      i += (c == '\r' && i + 1 < n && text[i + 1] == '\n') ? 2 : 1;
    } else {
      field.push_back(c);
      ++i;
    }
    // Every field is bounded, quoted or not. Past the bound the file holds too
    // much in one cell (a huge line, a quote that never closes), not too many
    // rows, and the answer says so.
    if (field.size() > max_field) return fail(XlError::TooMuchData);
  }
  // Ends a last line that has no line break. `row_has_cells` covers a text ending in a delimiter,
  // whose last field is empty, and `quoted` covers one ending in `""`. After a final line break
  // none of the three holds, so no extra row appears.
  if (!field.empty() || quoted || builder.row_has_cells()) {
    if (XlStatus s = builder.end_field(field, quoted); !s) return std::unexpected(s.error());
    if (XlStatus s = builder.end_row(); !s) return std::unexpected(s.error());
  }
  std::vector<Row> rows = builder.take_rows();
  drop_trailing_empty_rows(rows);
  return ReadSheet{sheet_name_of(file_name), false, std::move(rows)};
}

}  // namespace vx::xlsx
