/*
 * Turns a keystore state into one line of text, escaping its free texts so that they cannot break
 * that line. The quoting decodes UTF-8 one code point at a time, then either copies it or writes
 * an escape.
 */
#include "state/keystore_state.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdio>

namespace vx::app {

namespace {

// Separators other than the plain space, controls, format characters,
// surrogates, private-use and unassigned code points are not printable.
bool is_printable(UChar32 c) {
  // The plain space is itself a U_SPACE_SEPARATOR, so it has to pass before the switch refuses
  // that category.
  if (c == ' ') return true;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

void append_utf8(std::string& out, UChar32 c) {
  char buf[U8_MAX_LENGTH];
  int32_t len = 0;
  UBool error = false;
  U8_APPEND(buf, len, U8_MAX_LENGTH, c, error);
  if (!error) out.append(buf, static_cast<std::size_t>(len));
}

}  // namespace

std::string debug_quote(std::string_view text) {
  std::string out = "\"";
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT gives a negative value for an ill-formed sequence but still advances i, so the loop
    // always ends.
    if (c < 0) c = 0xFFFD;
    switch (c) {
      // Each continue goes on with the while loop; a break would let the character be written a
      // second time below.
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (!is_printable(c) || u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
      out += buf;
    } else {
      append_utf8(out, c);
    }
  }
  out += '"';
  return out;
}

std::string keystore_state_debug(const KeystoreState& state) {
  if (const auto* needs = std::get_if<NeedsRecoveryCode>(&state)) {
    return "NeedsRecoveryCode { reason: " + debug_quote(needs->reason) +
           ", has_recovery_file: " + (needs->has_recovery_file ? "true" : "false") + " }";
  }
  if (const auto* failed = std::get_if<KeystoreFailed>(&state)) {
    return "Failed { message: " + debug_quote(failed->message) + " }";
  }
  return "Ready";
}

}  // namespace vx::app
