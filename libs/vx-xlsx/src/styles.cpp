/*
 * Works out which cell styles of a workbook show their number as a date or time. Parser events
 * fill a StylesState with the defined format codes and the format id of each cell style; after the
 * parse these become one flag per style, in document order, so that a cell's style index finds its
 * flag.
 */
#include "vx/xlsx/styles.hpp"

#include "char_codes.hpp"
#include "decimal_text.hpp"

namespace vx::xlsx {
namespace {

// Built-in number formats 14-22, 27-36, 45-47 and 50-58 show dates and times.
bool is_builtin_date_format(std::uint32_t id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}


std::optional<std::uint32_t> format_id(const XmlEvent& event) {
  const XmlAttribute* id = find_attribute(event, "numFmtId");
  if (id == nullptr) return std::nullopt;
  return parse_unsigned_decimal<std::uint32_t>(id->value);
}

}  // namespace

// Drops the parts of the code that are only literal or decoration, then looks for a date letter in
// the rest: `0.00" days"` reduces to `0.00` and is no date, while `[Red]yyyy-mm-dd` keeps
// `yyyy-mm-dd` and is one.
bool is_date_format_code(std::string_view code) {
  std::string reduced;
  reduced.reserve(code.size());
  std::size_t i = 0;
  while (i < code.size()) {
    const char c = code[i];
    if (c == '"') {
      const std::size_t close = code.find('"', i + 1);
      i = close == std::string_view::npos ? code.size() : close + 1;
    } else if (c == '\\' || c == '_' || c == '*') {
      // The next character belongs to this one and is no placeholder. At the end of the code this
      // steps past its size, which still ends the loop.
      i += 2;
    } else if (c == '[') {
      const std::size_t close = code.find(']', i + 1);
      const std::size_t end = close == std::string_view::npos ? code.size() : close;
      std::string inner;
      for (std::size_t k = i + 1; k < end; ++k) inner.push_back(ascii_lower(code[k]));
      // An elapsed-time bracket such as [h] shows a time; colours, locales
      // and conditions show nothing.
      if (inner == "h" || inner == "m" || inner == "s" || inner == "hh" || inner == "mm" || inner == "ss") {
        reduced.push_back('h');
      }
      i = close == std::string_view::npos ? code.size() : close + 1;
    } else {
      reduced.push_back(c);
      ++i;
    }
  }
  for (char& c : reduced) c = ascii_lower(c);
  if (reduced.find("general") != std::string::npos) return false;
  return reduced.find_first_of("dhmsy") != std::string::npos;
}

XlStatus on_styles_event(StylesState& state, const XmlEvent& event) {
  if (event.kind == XmlEventKind::Start) {
    if (event.name == "numFmt") {
      const auto id = format_id(event);
      const XmlAttribute* code = find_attribute(event, "formatCode");
      if (id && code != nullptr) state.number_formats[*id] = std::string(code->value);
    } else if (event.name == "cellXfs") {
      // Other lists in the part, such as cellStyleXfs, hold xf elements too; counting them would
      // shift the style indexes.
      state.in_cell_xfs = true;
    } else if (event.name == "xf" && state.in_cell_xfs) {
      // An xf without an id still takes its place, as format 0, so later styles keep their index.
      state.cell_style_formats.push_back(format_id(event).value_or(0));
    }
  } else if (event.kind == XmlEventKind::End && event.name == "cellXfs") {
    state.in_cell_xfs = false;
  }
  return {};
}

DateStyles date_styles_of(const StylesState& state) {
  // Each defined code is classified once, however many styles name it.
  std::map<std::uint32_t, bool> defined;
  for (const auto& [id, code] : state.number_formats) defined.emplace(id, is_date_format_code(code));
  DateStyles flags;
  flags.reserve(state.cell_style_formats.size());
  for (const std::uint32_t id : state.cell_style_formats) {
    const auto found = defined.find(id);
    // A defined code wins over the built-in ranges: id 14 defined as `0.00` is no date.
    flags.push_back(found != defined.end() ? found->second : is_builtin_date_format(id));
  }
  return flags;
}

std::expected<DateStyles, XlError> read_date_styles(const std::optional<std::string>& part) {
  // A workbook without a styles part gets no flags, not an error.
  if (!part) return DateStyles{};
  const std::string text = decode_xml_bytes(*part);
  StylesState state;
  if (XlStatus status = parse_xml(text, [&](const XmlEvent& e) { return on_styles_event(state, e); }); !status) {
    return std::unexpected(status.error());
  }
  return date_styles_of(state);
}

}  // namespace vx::xlsx
