#include "vx/xlsx/sheet_writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace vx::xlsx {
namespace {

constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
constexpr std::string_view kMainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// The reservation: the markup of each written cell and row plus its text, so
// that a large sheet's text is not copied as it grows; cells left empty
// reserve nothing, and no part may reach 4 GiB anyway.
constexpr std::uint64_t kBytesPerCell = 64;
constexpr std::uint64_t kBytesPerRow = 24;
constexpr std::uint64_t kMaxReservation = 4ull << 30;

constexpr unsigned kStyleHeader = 1, kStyleDate = 2, kStyleDateTime = 3, kStyleMoney = 4, kStyleInteger = 5,
                   kStyleNumber = 6, kStyleText = 7;

// The bytes of the character at `text[i]` when XML cannot carry it (a
// control other than TAB, LF and CR, U+FFFE or U+FFFF), else 0.
std::size_t uncarried_at(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return 1;
  if (c == 0xEF && i + 2 < text.size() && text[i + 1] == '\xBF' && (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
    return 3;
  }
  return 0;
}

bool has_uncarried(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    if (uncarried_at(text, i) != 0) return true;
  return false;
}

// `text` without the characters XML cannot carry.
void xml_carried_into(std::string_view text, std::string& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t skip = uncarried_at(text, i);
    if (skip == 0) {
      out.push_back(text[i]);
    } else {
      i += skip - 1;
    }
  }
}

bool is_guarded_first(char c) { return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r'; }

// True when the text, past its leading apostrophes, begins with a character
// a spreadsheet program would read as the start of a formula.
bool needs_guard(std::string_view text) {
  const std::size_t first = text.find_first_not_of('\'');
  return first != std::string_view::npos && is_guarded_first(text[first]);
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// True when `text` at `i` begins "_x" with four hexadecimal digits and '_',
// which the reader would decode as one character.
bool starts_escape_run(std::string_view text, std::size_t i) {
  if (i + 6 >= text.size() || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_') return false;
  return is_hex(text[i + 2]) && is_hex(text[i + 3]) && is_hex(text[i + 4]) && is_hex(text[i + 5]);
}

// A cell text: an underscore that begins such a run is written as its own
// escape, so the text reads back as written.
void cell_text_into(std::string_view text, std::string& out) {
  if (text.find("_x") == std::string_view::npos) {
    xml_escape_into(text, out);
    return;
  }
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!starts_escape_run(text, i)) continue;
    xml_escape_into(text.substr(from, i - from), out);
    out.append("_x005F_");
    from = i + 1;
  }
  xml_escape_into(text.substr(from), out);
}

std::string two_decimals(double width) {
  if (std::isnan(width)) width = 4;
  width = std::clamp(width, 4.0, 80.0);
  char buf[16];
  const int n = std::snprintf(buf, sizeof buf, "%.2f", width);
  return std::string(buf, static_cast<std::size_t>(n));
}

template <class Int>
std::string int_text(Int v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// The shortest text that reads back as the value, never with an exponent.
std::string number_text(double v) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::string money_text(std::int64_t piastres) {
  const bool negative = piastres < 0;
  const std::uint64_t a = negative ? 0 - static_cast<std::uint64_t>(piastres) : static_cast<std::uint64_t>(piastres);
  std::string out = negative ? "-" : "";
  out += int_text(a / 100);
  out.push_back('.');
  out.push_back(static_cast<char>('0' + a % 100 / 10));
  out.push_back(static_cast<char>('0' + a % 10));
  return out;
}

std::string date_time_text(const output::DateTime& d) {
  // Seconds of a whole day or more carry into the date rather than write a
  // fraction of one or more.
  const std::int64_t serial = serial_day_number(d.year, d.month, d.day) + d.seconds / 86'400;
  const std::uint32_t seconds = d.seconds % 86'400;
  std::string out = int_text(serial);
  if (seconds == 0) return out;
  // The fraction of the day to eight places, rounded: seconds / 86,400 is
  // seconds * 31,250 / 27 hundred-millionths, never a tie (27 is odd), so
  // this is the digits printf gives for the quotient as a double.
  std::uint64_t digits = (std::uint64_t{seconds} * 62'500 + 27) / 54;
  char buf[9];
  for (int i = 7; i >= 0; --i, digits /= 10) buf[i] = static_cast<char>('0' + digits % 10);
  out.push_back('.');
  out.append(buf, 8);
  return out;
}

// Days from 1970-01-01 to a proleptic Gregorian date (H. Hinnant's algorithm),
// for any 32-bit year.
std::int64_t days_from_civil(std::int64_t y, std::uint32_t m, std::uint32_t d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<std::uint64_t>(y - era * 400);
  const std::uint64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::uint64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146'097 + static_cast<std::int64_t>(doe) - 719'468;
}

// Appends the decimal digits of a style index.
void append_style(std::string& out, unsigned style) {
  if (style < 10)
    out.push_back(static_cast<char>('0' + style));
  else
    out.append(int_text(style));
}

// Bytes a cell text needs looked at before it is copied as it is: the
// markup characters, CR and the other controls but TAB and LF, the lead byte
// of U+FFFE and U+FFFF, and the underscore that may begin an escape run.
constexpr std::array<bool, 256> kNoticed = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = c != '\t' && c != '\n';
  for (unsigned char c : {'"', '&', '<', '>', '_'}) t[c] = true;
  t[0xEF] = true;
  return t;
}();

bool copied_as_is(std::string_view text) {
  for (const char c : text)
    if (kNoticed[static_cast<unsigned char>(c)]) return false;
  return true;
}

void write_cell(std::string& out, const std::string& reference, ColumnKind kind, const OutputCell& cell) {
  if (const auto* t = std::get_if<output::Text>(&cell)) {
    write_inline_string_cell(out, reference, kind == ColumnKind::Text ? kStyleText : 0, t->text);
  } else if (const auto* i = std::get_if<output::Integer>(&cell)) {
    write_number_cell(out, reference, kStyleInteger, int_text(i->value));
  } else if (const auto* n = std::get_if<output::Number>(&cell)) {
    if (std::isfinite(n->value)) write_number_cell(out, reference, kStyleNumber, number_text(n->value));
  } else if (const auto* b = std::get_if<output::Bool>(&cell)) {
    out.append("<c r=\"").append(reference).append("\" t=\"b\"><v>").append(b->value ? "1" : "0").append("</v></c>");
  } else if (const auto* d = std::get_if<output::Date>(&cell)) {
    write_number_cell(out, reference, kStyleDate, int_text(serial_day_number(d->year, d->month, d->day)));
  } else if (const auto* dt = std::get_if<output::DateTime>(&cell)) {
    write_number_cell(out, reference, kStyleDateTime, date_time_text(*dt));
  } else if (const auto* m = std::get_if<output::Money>(&cell)) {
    write_number_cell(out, reference, kStyleMoney, money_text(m->piastres));
  }
}

}  // namespace

void xml_escape_into(std::string_view text, std::string& out) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view replacement;
    std::size_t skip = 1;
    switch (text[i]) {
      case '"':
        replacement = "&quot;";
        break;
      case '&':
        replacement = "&amp;";
        break;
      case '<':
        replacement = "&lt;";
        break;
      case '>':
        replacement = "&gt;";
        break;
      case '\r':
        // A raw CR would read back as a line feed, as XML readers normalise
        // line ends; the reference keeps it.
        replacement = "&#13;";
        break;
      default:
        skip = uncarried_at(text, i);
        if (skip == 0) continue;
    }
    out.append(text.substr(from, i - from)).append(replacement);
    i += skip - 1;
    from = i + 1;
  }
  out.append(text.substr(from));
}

std::string column_letters(std::uint64_t index) {
  std::string letters;
  for (;;) {
    letters.push_back(static_cast<char>('A' + index % 26));
    if (index < 26) break;
    index = index / 26 - 1;
  }
  std::reverse(letters.begin(), letters.end());
  return letters;
}

std::int64_t serial_day_number(std::int32_t year, std::uint32_t month, std::uint32_t day) {
  const std::int64_t d = days_from_civil(year, month, day);
  return d >= -25'508 ? d + 25'569 : d + 25'568;
}

void write_inline_string_cell(std::string& out, std::string_view reference, unsigned style, std::string_view text) {
  out.append("<c r=\"").append(reference).append("\" t=\"inlineStr\"");
  if (style != 0) {
    out.append(" s=\"");
    append_style(out, style);
    out.push_back('"');
  }
  out.append("><is><t xml:space=\"preserve\">");
  if (copied_as_is(text)) {
    if (needs_guard(text)) out.push_back('\'');
    out.append(text).append("</t></is></c>");
    return;
  }
  // The guard and the escapes look at the text as it will read back: a
  // character XML cannot carry must not hide a '=' behind it.
  std::string carried;
  if (has_uncarried(text)) {
    xml_carried_into(text, carried);
    text = carried;
  }
  if (needs_guard(text)) out.push_back('\'');
  cell_text_into(text, out);
  out.append("</t></is></c>");
}

void write_number_cell(std::string& out, std::string_view reference, unsigned style, std::string_view value) {
  out.append("<c r=\"").append(reference).append("\" s=\"");
  append_style(out, style);
  out.append("\"><v>");
  out.append(value).append("</v></c>");
}

std::string unguard_cell_text(std::string_view text) {
  if (text.size() >= 2 && text.front() == '\'' && needs_guard(text)) return std::string(text.substr(1));
  return std::string(text);
}

std::expected<std::string, XlError> write_sheet_xml(const OutputSheet& sheet, const SheetRowsWritten& on_row,
                                                    std::uint64_t rows_before) {
  const std::size_t columns = sheet.columns.size();
  if (sheet.rows.size() > kMaxSheetDataRows || columns == 0 || columns > kMaxSheetColumns) {
    return std::unexpected(XlError::BrokenFile);
  }
  const std::string last_column = column_letters(columns - 1);
  const std::string last_row = int_text(sheet.rows.size() + 1);
  const std::string range = "A1:" + last_column + last_row;
  std::uint64_t expected = 1024 + (kBytesPerCell + 64) * columns;
  for (const auto& row : sheet.rows) {
    expected += kBytesPerRow;
    for (const OutputCell& cell : row) {
      if (std::holds_alternative<output::Empty>(cell)) continue;
      expected += kBytesPerCell;
      if (const auto* t = std::get_if<output::Text>(&cell)) expected += t->text.size() + t->text.size() / 8;
    }
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(std::min(expected, kMaxReservation)));
  out.append(kDeclaration).append("<worksheet xmlns=\"").append(kMainNamespace).append("\">");
  out.append("<dimension ref=\"").append(range).append("\"/>");
  out.append("<sheetViews><sheetView workbookViewId=\"0\"");
  if (sheet.right_to_left) out.append(" rightToLeft=\"1\"");
  out.append("><pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"
             "<selection pane=\"bottomLeft\"/></sheetView></sheetViews>");
  out.append("<sheetFormatPr defaultRowHeight=\"15\"/><cols>");
  for (std::size_t c = 0; c < columns; ++c) {
    const std::string n = int_text(c + 1);
    out.append("<col min=\"").append(n).append("\" max=\"").append(n).append("\" width=\"");
    out.append(two_decimals(sheet.columns[c].width)).append("\" customWidth=\"1\"");
    if (sheet.columns[c].hidden) out.append(" hidden=\"1\"");
    out.append("/>");
  }
  out.append("</cols><sheetData>");
  std::vector<std::string> letters(columns);
  for (std::size_t c = 0; c < columns; ++c) letters[c] = column_letters(c);
  out.append("<row r=\"1\" ht=\"30\" customHeight=\"1\">");
  for (std::size_t c = 0; c < columns; ++c) {
    write_inline_string_cell(out, letters[c] + "1", kStyleHeader, sheet.columns[c].label);
  }
  out.append("</row>");
  std::string reference;
  for (std::size_t i = 0; i < sheet.rows.size(); ++i) {
    const std::string row_number = int_text(i + 2);
    out.append("<row r=\"").append(row_number).append("\">");
    const auto& row = sheet.rows[i];
    const std::size_t cells = std::min(row.size(), columns);
    for (std::size_t c = 0; c < cells; ++c) {
      if (std::holds_alternative<output::Empty>(row[c])) continue;
      reference.assign(letters[c]).append(row_number);
      write_cell(out, reference, sheet.columns[c].kind, row[c]);
    }
    out.append("</row>");
    if (on_row) on_row(rows_before + i + 1);
  }
  out.append("</sheetData>");
  out.append("<autoFilter ref=\"").append(range).append("\"/>");
  out.append("<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>"
             "</worksheet>");
  return out;
}

}  // namespace vx::xlsx
