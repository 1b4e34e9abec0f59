/*
 * Turns an in-memory workbook into the bytes of an .xlsx package. Sheet names are settled first,
 * then the fixed parts that refer to sheets by position are built as strings, and last the
 * worksheets are rendered and zipped one by one. Position ties the parts together: sheet n has the
 * nth name, relationship rIdn and part sheetn.xml, so the loops must walk the sheets in the same
 * order. A non-empty meta map adds one more sheet after the caller's. The label lookup and the
 * phone splitter at the end are separate helpers that take no part in this.
 */
#include "vx/xlsx/workbook_writer.hpp"

#include "char_codes.hpp"
#include "vx/core/phone.hpp"
#include "vx/core/unicode_text.hpp"
#include "vx/xlsx/zip_writer.hpp"

namespace vx::xlsx {
namespace {

constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
constexpr std::string_view kPackageRelsNamespace = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kRelTypes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kMetaName = "_meta";
// Counted in UTF-8 characters, not bytes: a name of 31 two-byte letters takes 62 bytes and still
// fits.
constexpr std::size_t kMaxNameChars = 31;

// Left open on purpose: write_xlsx adds one Override per worksheet and then the closing Types tag.
constexpr std::string_view kContentTypesHead =
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
    R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)";

constexpr std::string_view kPackageRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
    R"(</Relationships>)";

// Ends inside the open sheets element, which write_xlsx fills and closes.
constexpr std::string_view kWorkbookHead =
    R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<bookViews><workbookView/></bookViews><sheets>)";

// Cells pick a style by its position in cellXfs, so entries may be added at the end but not
// reordered: 0 plain, 1 header (bold, filled, bottom line), 2 date, 3 date and time, 4 EGP amount,
// 5 whole number, 6 general, 7 text. Each count attribute must match its list. Custom number
// formats start at 164 because lower ids belong to built-in ones, and the first two fills are
// reserved by spreadsheet programs, so the header's own fill is number 2.
constexpr std::string_view kStyles =
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<numFmts count="3"><numFmt numFmtId="164" formatCode="dd/mm/yyyy"/><numFmt numFmtId="165" formatCode="dd/mm/yyyy\ hh:mm"/>)"
    R"(<numFmt numFmtId="166" formatCode="#,##0.00\ &quot;EGP&quot;"/></numFmts>)"
    R"(<fonts count="2"><font><sz val="11"/><name val="Calibri"/></font><font><b/><sz val="11"/><name val="Calibri"/></font></fonts>)"
    R"(<fills count="3"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill>)"
    R"(<fill><patternFill patternType="solid"><fgColor rgb="FFDCE6F1"/><bgColor indexed="64"/></patternFill></fill></fills>)"
    R"(<borders count="2"><border><left/><right/><top/><bottom/><diagonal/></border>)"
    R"(<border><left/><right/><top/><bottom style="thin"><color auto="1"/></bottom><diagonal/></border></borders>)"
    R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
    R"(<cellXfs count="8"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)"
    R"(<xf numFmtId="0" fontId="1" fillId="2" borderId="1" xfId="0" applyFont="1" applyFill="1" applyBorder="1" applyAlignment="1"><alignment wrapText="1" vertical="center"/></xf>)"
    R"(<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>)"
    R"(<xf numFmtId="165" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>)"
    R"(<xf numFmtId="166" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>)"
    R"(<xf numFmtId="1" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>)"
    R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)"
    R"(<xf numFmtId="49" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/></cellXfs>)"
    R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles></styleSheet>)";

// The first `chars` characters of UTF-8 `text`.
std::string_view first_chars(std::string_view text, std::size_t chars) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character, so only the others are counted and a cut
    // never splits one.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // The cut waits for the start of the character after the last one kept; text with exactly
      // `chars` characters is therefore returned whole.
      if (seen == chars) return text.substr(0, i);
      ++seen;
    }
  }
  return text;
}

// Steps 1 to 5 of naming: forbidden characters, white space, apostrophes at
// the ends, 31 characters, "Sheet" for nothing.
std::string base_name(std::string_view wanted) {
  std::string name(wanted);
  // Forbidden characters become spaces instead of vanishing, so "Q1/Q2" stays readable as "Q1 Q2".
  for (char& c : name)
    if (std::string_view("*/:?[\\]").find(c) != std::string_view::npos) c = ' ';
  // Trimming follows the replacement because that can leave spaces at the ends: "/Sales/" turns
  // into " Sales " and then "Sales". The view points into `name`, which must stay unchanged from
  // here on.
  std::string_view view = core::trim_white_space(name);
  while (!view.empty() && view.front() == '\'') view.remove_prefix(1);
  while (!view.empty() && view.back() == '\'') view.remove_suffix(1);
  view = first_chars(view, kMaxNameChars);
  return view.empty() ? std::string("Sheet") : std::string(view);
}

// Gives one name per caller's sheet, in sheet order. The meta name is only reserved here, not
// returned, so write_xlsx appends it itself.
std::vector<std::string> unique_names(const OutputWorkbook& workbook) {
  std::vector<std::string> taken;
  // With a "_meta" sheet a caller's "_META" would stand beside it under one
  // name, which spreadsheet programs refuse.
  if (!workbook.meta.empty()) taken.emplace_back(kMetaName);
  std::vector<std::string> names;
  for (const OutputSheet& sheet : workbook.sheets) {
    const std::string base = base_name(sheet.name);
    std::string candidate = base;
    // Compares without regard to ASCII case, so "Data" and "DATA" count as the same name.
    const auto is_taken = [&](const std::string& c) {
      for (const std::string& t : taken)
        if (same_ignoring_ascii_case(c, t)) return true;
      return false;
    };
    // Numbering starts at 2: three sheets called "Data" become "Data", "Data (2)" and "Data (3)".
    for (std::size_t n = 2; is_taken(candidate); ++n) {
      const std::string suffix = " (" + std::to_string(n) + ")";
      // The suffix is put on the base, not on the last candidate, so suffixes never pile up. It is
      // plain ASCII, so its size is also its character count: " (2)" takes 4, which leaves 27
      // characters of the base and 31 in all.
      candidate = std::string(first_chars(base, kMaxNameChars - suffix.size())) + suffix;
    }
    taken.push_back(candidate);
    names.push_back(std::move(candidate));
  }
  return names;
}

// Presents the meta map as an ordinary two-column text sheet, one row per pair, so that it goes
// through the same sheet writer as the caller's data.
OutputSheet meta_sheet(const OutputWorkbook& workbook) {
  OutputSheet sheet;
  sheet.name = std::string(kMetaName);
  sheet.columns = {OutputColumn{"key", 24, false, ColumnKind::Text}, OutputColumn{"value", 60, false, ColumnKind::Text}};
  for (const auto& [key, value] : workbook.meta) sheet.rows.push_back({output::Text{key}, output::Text{value}});
  return sheet;
}

// Inside a quoted sheet name in a formula an apostrophe is written twice: Ali's becomes 'Ali''s'
// once the caller has added the outer quotes.
std::string doubled_apostrophes(std::string_view text) {
  std::string out;
  for (const char c : text) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  return out;
}

}  // namespace

// Runs the same naming as write_xlsx, so a caller can learn beforehand what each sheet will be
// called. The meta sheet is not in the list.
std::vector<std::string> final_sheet_names(const OutputWorkbook& workbook) { return unique_names(workbook); }

std::expected<std::string, XlError> write_xlsx(const OutputWorkbook& workbook, const SheetRowsWritten& on_row) {
  // A workbook needs at least one sheet. The upper limit applies to the caller's sheets; the meta
  // sheet is not counted in it.
  if (workbook.sheets.empty() || workbook.sheets.size() > kMaxOutputSheets) return std::unexpected(XlError::BrokenFile);
  std::vector<std::string> names = unique_names(workbook);
  const bool with_meta = !workbook.meta.empty();
  // Last in the list, because the loops below take position `count` to be the meta sheet.
  if (with_meta) names.emplace_back(kMetaName);
  const std::size_t count = names.size();

  std::string content_types(kDeclaration);
  content_types.append(kContentTypesHead);
  std::string workbook_part(kDeclaration);
  workbook_part.append(kWorkbookHead);
  std::string workbook_rels(kDeclaration);
  workbook_rels.append("<Relationships xmlns=\"").append(kPackageRelsNamespace).append("\">");
  // n runs from 1 for part names, sheet ids and relationship ids, while `names` is indexed from 0.
  for (std::size_t n = 1; n <= count; ++n) {
    const std::string number = std::to_string(n);
    content_types.append("<Override PartName=\"/xl/worksheets/sheet").append(number).append(
        ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>");
    workbook_part.append("<sheet name=\"");
    xml_escape_into(names[n - 1], workbook_part);
    workbook_part.append("\" sheetId=\"").append(number).append("\"");
    // A very hidden sheet is not offered in the program's usual list of sheets to unhide.
    if (with_meta && n == count) workbook_part.append(" state=\"veryHidden\"");
    workbook_part.append(" r:id=\"rId").append(number).append("\"/>");
    workbook_rels.append("<Relationship Id=\"rId").append(number).append("\" Type=\"").append(kRelTypes);
    workbook_rels.append("/worksheet\" Target=\"worksheets/sheet").append(number).append(".xml\"/>");
  }
  content_types.append("</Types>");
  workbook_part.append("</sheets><definedNames>");
  // Records each sheet's filter range under the hidden name that spreadsheet programs keep for it.
  // localSheetId is the sheet's position from 0, unlike sheetId above. The meta sheet gets no
  // range, as the loop covers only the caller's sheets.
  for (std::size_t m = 0; m < workbook.sheets.size(); ++m) {
    const OutputSheet& sheet = workbook.sheets[m];
    workbook_part.append("<definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"").append(std::to_string(m));
    workbook_part.append("\" hidden=\"1\">'");
    // Apostrophes are doubled for the formula first, and the result is then escaped for XML.
    xml_escape_into(doubled_apostrophes(names[m]), workbook_part);
    // The range includes the header row, hence the 1 added to the row count: 3 columns and 10 rows
    // give $A$1:$C$11.
    workbook_part.append("'!$A$1:$").append(column_letters(sheet.columns.size() - 1)).append("$");
    workbook_part.append(std::to_string(sheet.rows.size() + 1)).append("</definedName>");
  }
  workbook_part.append("</definedNames></workbook>");
  // The styles part takes the first id after the sheets: two sheets and a meta sheet use rId1 to
  // rId3, so styles get rId4.
  workbook_rels.append("<Relationship Id=\"rId").append(std::to_string(count + 1)).append("\" Type=\"");
  workbook_rels.append(kRelTypes).append("/styles\" Target=\"styles.xml\"/></Relationships>");

  std::string package_rels(kDeclaration);
  package_rels.append(kPackageRels);
  std::string styles(kDeclaration);
  styles.append(kStyles);

  ZipWriter zip;
  const std::pair<std::string_view, const std::string*> fixed[] = {
      {"[Content_Types].xml", &content_types},
      {"_rels/.rels", &package_rels},
      {"xl/workbook.xml", &workbook_part},
      {"xl/_rels/workbook.xml.rels", &workbook_rels},
      {"xl/styles.xml", &styles},
  };
  for (const auto& [name, data] : fixed) {
    if (XlStatus s = zip.add_entry(name, *data); !s) return std::unexpected(s.error());
  }
  // Each worksheet is written, packed and dropped before the next: only one
  // sheet's text is held at a time.
  std::uint64_t rows_written = 0;
  for (std::size_t n = 1; n <= count; ++n) {
    // `rows_written` holds the rows of all sheets before this one. A meta sheet is built only for
    // this call and freed after it.
    auto part = n <= workbook.sheets.size() ? write_sheet_xml(workbook.sheets[n - 1], on_row, rows_written)
                                            : write_sheet_xml(meta_sheet(workbook), on_row, rows_written);
    if (!part) return std::unexpected(part.error());
    rows_written += n <= workbook.sheets.size() ? workbook.sheets[n - 1].rows.size() : workbook.meta.size();
    if (XlStatus s = zip.add_entry("xl/worksheets/sheet" + std::to_string(n) + ".xml", *part); !s) {
      return std::unexpected(s.error());
    }
  }
  // finish() consumes the writer, hence the move.
  return std::move(zip).finish();
}

// A label that is missing or only white space gives the fallback, which is returned as it stands,
// untrimmed.
std::string export_label(const std::map<std::string, std::string, std::less<>>& labels, std::string_view key,
                         std::string_view fallback) {
  const auto found = labels.find(key);
  if (found != labels.end()) {
    const std::string_view trimmed = core::trim_white_space(found->second);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::string(fallback);
}

// Splits at each ';' and gives one more piece than there are semicolons, so empty text still
// yields one piece. A piece recognised as a phone number is replaced by its national form; any
// other is kept byte for byte, blanks included, so nothing typed is lost.
std::vector<std::string> export_phone_pieces(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  for (;;) {
    const std::size_t semi = text.find(';', from);
    const std::string_view piece =
        text.substr(from, semi == std::string_view::npos ? std::string_view::npos : semi - from);
    const auto phone = core::normalize_phone(piece);
    pieces.push_back(phone ? phone->national : std::string(piece));
    if (semi == std::string_view::npos) break;
    from = semi + 1;
  }
  return pieces;
}

}  // namespace vx::xlsx
