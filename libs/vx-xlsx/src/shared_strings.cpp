/*
 * Builds the table of shared strings that cells refer to by index. Parser events drive a small
 * state: text inside an item is gathered piece by piece, and the item's end decodes the escapes
 * and appends the result. Strings keep document order, and an empty item still gets its place,
 * because a skipped one would shift the later indexes.
 */
#include "vx/xlsx/shared_strings.hpp"

#include "char_codes.hpp"
#include "vx/core/unicode_text.hpp"

namespace vx::xlsx {
namespace {

bool is_phonetic(std::string_view name) { return name == "rPh" || name == "phoneticPr"; }

}  // namespace

std::string decode_ooxml_escapes(std::string_view text) {
  if (text.find("_x") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // An escape is seven characters, `_x`, four hexadecimal digits and `_`, so the last one must
    // lie at i + 6.
    if (c == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_') {
      std::uint32_t code = 0;
      bool digits = true;
      for (std::size_t k = 2; k < 6; ++k) {
        const int d = hex_digit_value(text[i + k]);
        if (d < 0) {
          digits = false;
          break;
        }
        code = code * 16 + static_cast<std::uint32_t>(d);
      }
      // A surrogate is no scalar value and cannot be written as UTF-8, so such an escape stays as
      // plain text.
      if (digits && (code < 0xD800 || code > 0xDFFF)) {
        append_utf8(code, out);
        // Steps over the whole escape, so its closing underscore cannot open another one:
        // `_x005F_x000D_` gives the literal text `_x000D_`.
        i += 7;
        continue;
      }
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

XlStatus on_shared_strings_event(SharedStringsState& state, const XmlEvent& event) {
  switch (event.kind) {
    case XmlEventKind::Start:
      if (event.name == "si") {
        state.in_si = true;
        state.current.clear();
        state.current_chars = 0;
      } else if (event.name == "t") {
        // Phonetic runs hold their own text elements; without the depth test their reading aids
        // would be mixed into the string.
        if (state.in_si && state.phonetic_depth == 0) state.in_t = true;
      } else if (is_phonetic(event.name)) {
        ++state.phonetic_depth;
      }
      return {};
    case XmlEventKind::Text:
      if (state.in_t && state.phonetic_depth == 0) {
        // An item may hold several formatted runs, and their texts are joined into one string.
        state.current.append(event.text);
        state.current_chars += core::char_count(event.text);
        if (state.current_chars > state.limits.max_text_chars) return std::unexpected(XlError::TooManyRows);
      }
      return {};
    case XmlEventKind::End:
      if (event.name == "t") {
        state.in_t = false;
      } else if (is_phonetic(event.name)) {
        if (state.phonetic_depth > 0) --state.phonetic_depth;
      } else if (event.name == "si") {
        state.in_si = false;
        if (state.strings.size() >= state.limits.max_shared_strings) return std::unexpected(XlError::TooManyRows);
        // Decoded only now, when the item is whole, so an escape split between two text events is
        // still recognised.
        state.strings.push_back(decode_ooxml_escapes(state.current));
      }
      return {};
  }
  return {};
}

std::expected<SharedStrings, XlError> read_shared_strings(std::string_view text, const ReadLimits& limits) {
  SharedStringsState state(limits);
  if (XlStatus status = parse_xml(text, [&](const XmlEvent& e) { return on_shared_strings_event(state, e); });
      !status) {
    return std::unexpected(status.error());
  }
  return std::move(state.strings);
}

}  // namespace vx::xlsx
