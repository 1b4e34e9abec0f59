/*
 * Reads a workbook package with XML parts into its sheets. The package relationships lead to the
 * workbook part, whose own relationships lead to the shared strings, the styles and the sheets.
 * Strings, date styles and the date system are read before any sheet, because decoding a cell
 * needs them. The sheets are then read in workbook order against one common budget, and the first
 * error ends the whole read.
 */
#include "vx/xlsx/package.hpp"

#include <set>

#include "vx/xlsx/shared_strings.hpp"
#include "vx/xlsx/sheet_reader.hpp"
#include "vx/xlsx/styles.hpp"
#include "vx/xlsx/xml.hpp"

namespace vx::xlsx {
namespace {

// An absent attribute and an empty one give the same empty string; callers that must tell them
// apart use find_attribute directly.
std::string attribute_text(const XmlEvent& event, std::string_view name) {
  const XmlAttribute* a = find_attribute(event, name);
  return a != nullptr ? std::string(a->value) : std::string();
}

// The entry's bytes as text; none when the entry is absent.
std::expected<std::optional<std::string>, XlError> read_part_text(const ZipArchive& archive, std::string_view path) {
  auto bytes = read_zip_entry(archive, path);
  if (!bytes) return std::unexpected(bytes.error());
  if (!*bytes) return std::optional<std::string>{};
  return std::optional<std::string>(decode_xml_bytes(std::move(**bytes)));
}

// The path of the workbook part: the last office-document relationship of the
// package whose target resolves, else the usual place.
std::expected<std::string, XlError> workbook_path(const ZipArchive& archive) {
  std::string path = "xl/workbook.xml";
  auto rels = read_part_text(archive, "_rels/.rels");
  if (!rels) return std::unexpected(rels.error());
  if (!*rels) return path;
  const XlStatus status = parse_xml(**rels, [&](const XmlEvent& e) -> XlStatus {
    if (e.kind != XmlEventKind::Start || e.name != "Relationship") return {};
    const XmlAttribute* type = find_attribute(e, "Type");
    // Only the end of the type is compared, since the transitional and strict forms of the
    // standard put different prefixes before it.
    if (type == nullptr || type->value.size() < 15 || !type->value.ends_with("/officeDocument")) return {};
    const XmlAttribute* target = find_attribute(e, "Target");
    if (target == nullptr) return {};
    // A later match overwrites an earlier one, while a target that does not resolve leaves the
    // path as it was.
    if (auto resolved = resolve_part_path("", target->value)) path = std::move(*resolved);
    return {};
  });
  if (!status) return std::unexpected(status.error());
  return path;
}

// True when the text is empty or white space, or its first other character
// opens markup: a part that is not XML begins with something else.
bool is_markup(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  return first == std::string_view::npos || text[first] == '<';
}

}  // namespace

// Joins a relationship target to the folder of its source part and removes "." and ".." steps.
// Base "xl" with "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml", and with
// "../docs/a.xml" gives "docs/a.xml". A leading slash makes the target start at the package root
// and ignores the base. The result has no leading slash, as entry names are written.
std::optional<std::string> resolve_part_path(std::string_view base, std::string_view target) {
  std::string joined;
  if (target.starts_with('/')) {
    joined = target.substr(1);
  } else if (base.empty()) {
    joined = target;
  } else {
    joined = std::string(base) + "/" + std::string(target);
  }
  // These views point into `joined`, which must stay unchanged until `out` has been built.
  std::vector<std::string_view> kept;
  const std::string_view text = joined;
  std::size_t from = 0;
  for (;;) {
    const std::size_t slash = text.find('/', from);
    const std::string_view part =
        text.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from);
    if (part == "..") {
      // A step above the package root has no part to name, so the whole target is refused.
      if (kept.empty()) return std::nullopt;
      kept.pop_back();
    } else if (!part.empty() && part != ".") {
      kept.push_back(part);
    }
    if (slash == std::string_view::npos) break;
    from = slash + 1;
  }
  std::string out;
  for (const std::string_view part : kept) {
    if (!out.empty()) out.push_back('/');
    out.append(part);
  }
  return out;
}

// The first relationship of the type decides: if its target does not resolve, the default path is
// used and later ones of the same type are not tried.
std::string part_path_for_type(const std::vector<Relationship>& relationships, std::string_view base,
                               std::string_view type_suffix, std::string_view default_path) {
  for (const Relationship& r : relationships) {
    if (!r.rel_type.ends_with(type_suffix)) continue;
    if (auto resolved = resolve_part_path(base, r.target)) return std::move(*resolved);
    break;
  }
  return std::string(default_path);
}

std::expected<std::vector<ReadSheet>, XlError> parse_xlsx_xml(const ZipArchive& archive, const ReadLimits& limits) {
  auto path = workbook_path(archive);
  if (!path) return std::unexpected(path.error());
  auto workbook = read_part_text(archive, *path);
  if (!workbook) return std::unexpected(workbook.error());
  // With no workbook part the archive is some other kind of ZIP file, which is a different answer
  // from a workbook whose sheet part is missing.
  if (!*workbook) return std::unexpected(XlError::NotASpreadsheet);
  // A main part under another name that holds records, not markup, is a
  // binary workbook as well.
  if (!is_markup(**workbook)) return std::unexpected(XlError::UnsupportedFormat);

  // For "xl/workbook.xml" the base is "xl", the file "workbook.xml" and the relationships part
  // "xl/_rels/workbook.xml.rels". A workbook part at the root has an empty base and uses
  // "_rels/workbook.xml.rels".
  const std::size_t slash = path->rfind('/');
  const std::string base = slash == std::string::npos ? std::string() : path->substr(0, slash);
  const std::string file = slash == std::string::npos ? *path : path->substr(slash + 1);
  const std::string rels_path = base.empty() ? "_rels/" + file + ".rels" : base + "/_rels/" + file + ".rels";

  std::vector<Relationship> relationships;
  auto rels = read_part_text(archive, rels_path);
  if (!rels) return std::unexpected(rels.error());
  if (*rels) {
    const XlStatus status = parse_xml(**rels, [&](const XmlEvent& e) -> XlStatus {
      if (e.kind != XmlEventKind::Start || e.name != "Relationship") return {};
      const XmlAttribute* mode = find_attribute(e, "TargetMode");
      // An external target lies outside the package, so resolving it as a part path could pick an
      // unrelated entry.
      if (mode != nullptr && mode->value == "External") return {};
      relationships.push_back({attribute_text(e, "Id"), attribute_text(e, "Type"), attribute_text(e, "Target")});
      return {};
    });
    if (!status) return std::unexpected(status.error());
  }

  std::vector<SheetEntry> entries;
  bool date1904 = false;
  const XlStatus status = parse_xml(**workbook, [&](const XmlEvent& e) -> XlStatus {
    if (e.kind != XmlEventKind::Start) return {};
    if (e.name == "sheet") {
      const XmlAttribute* name = find_attribute(e, "name");
      const XmlAttribute* state = find_attribute(e, "state");
      entries.push_back({name != nullptr ? std::string(name->value) : std::string("Sheet"), attribute_text(e, "id"),
                         state != nullptr && (state->value == "hidden" || state->value == "veryHidden")});
    } else if (e.name == "workbookPr") {
      if (const XmlAttribute* flag = find_attribute(e, "date1904")) date1904 = flag->value == "true" || flag->value == "1";
    }
    return {};
  });
  if (!status) return std::unexpected(status.error());
  if (entries.empty()) return std::unexpected(XlError::EmptyFile);

  std::string strings_path = "xl/sharedStrings.xml";
  for (const Relationship& r : relationships) {
    if (!r.rel_type.ends_with("/sharedStrings")) continue;
    if (auto resolved = resolve_part_path(base, r.target)) strings_path = std::move(*resolved);
    break;
  }
  // Stays empty when the workbook has no such part; a cell that still refers to a shared string
  // then fails with BrokenFile in decode_cell_value.
  SharedStrings strings;
  auto strings_text = read_part_text(archive, strings_path);
  if (!strings_text) return std::unexpected(strings_text.error());
  if (*strings_text) {
    auto table = read_shared_strings(**strings_text, limits);
    if (!table) return std::unexpected(table.error());
    strings = std::move(*table);
  }

  auto styles_part = read_zip_entry(archive, part_path_for_type(relationships, base, "/styles", "xl/styles.xml"));
  if (!styles_part) return std::unexpected(styles_part.error());
  auto styles = read_date_styles(*styles_part);
  if (!styles) return std::unexpected(styles.error());
  // Frees the inflated styles text before the sheets, which may be large, are inflated.
  styles_part->reset();

  const SheetInputs inputs{strings, *styles, date1904, limits};
  // One budget for the whole workbook: many sheets that are each within bounds can still exceed it
  // together.
  CellBudget budget(limits);
  // Holds addresses of entries in `archive`, which stay valid because the archive is not changed
  // here. Comparing addresses makes two spellings of one part count as the same.
  std::set<const ZipEntry*> read_parts;
  std::vector<ReadSheet> sheets;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const SheetEntry& entry = entries[i];
    std::optional<std::string> sheet_path;
    for (const Relationship& r : relationships) {
      if (r.id != entry.rel_id) continue;
      sheet_path = resolve_part_path(base, r.target);
      break;
    }
    // Used when no relationship has the sheet's id or its target does not resolve. The name then
    // follows from the position: the first sheet falls back to "xl/worksheets/sheet1.xml".
    if (!sheet_path) sheet_path = "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml";
    const ZipEntry* part = find_zip_entry(archive, *sheet_path);
    if (part == nullptr) return std::unexpected(XlError::BrokenFile);
    // Many sheet entries naming one large part, in one spelling or in several
    // that differ in case, would inflate and parse it once for each.
    if (!read_parts.insert(part).second) return std::unexpected(XlError::BrokenFile);
    auto bytes = read_zip_entry_data(archive, *part);
    if (!bytes) return std::unexpected(bytes.error());
    const std::string text = decode_xml_bytes(std::move(*bytes));
    std::vector<CellFormula> formulas;
    auto rows = read_sheet_rows(text, inputs, budget, &formulas);
    if (!rows) return std::unexpected(rows.error());
    drop_trailing_empty_rows(*rows);
    sheets.push_back(ReadSheet{entry.name, entry.hidden, std::move(*rows), std::move(formulas)});
  }
  return sheets;
}

}  // namespace vx::xlsx
