#include "vx/core/search_text.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace vx::core {

namespace {

void append_utf8(std::string& out, UChar32 c) {
  char buf[U8_MAX_LENGTH];
  std::int32_t n = 0;
  U8_APPEND_UNSAFE(buf, n, c);
  out.append(buf, static_cast<std::size_t>(n));
}

// Appends the full lower-case mapping of one character. Each character is
// mapped alone, so no context rule (final sigma) or language rule applies:
// the root locale's unconditional mapping, e.g. U+0130 becomes "i" U+0307.
void append_lower(std::string& out, UChar32 c) {
  // Most characters here (Arabic letters above all) have no case: skip the
  // mapping call for them.
  if (!u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_LOWERCASED)) {
    append_utf8(out, c);
    return;
  }
  UChar src[U16_MAX_LENGTH];
  std::int32_t src_len = 0;
  U16_APPEND_UNSAFE(src, src_len, c);
  UChar dst[8];
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t dst_len = u_strToLower(dst, 8, src, src_len, "", &status);
  if (U_FAILURE(status) || dst_len > 8) {
    append_utf8(out, c);
    return;
  }
  for (std::int32_t i = 0; i < dst_len;) {
    UChar32 lc;
    U16_NEXT(dst, i, dst_len, lc);
    append_utf8(out, lc);
  }
}

// Rules 1-4 of the normalisation: the character to emit instead of `c`, or
// -1 when `c` is dropped, or `c` itself when no rule applies.
UChar32 fold_arabic(UChar32 c) {
  switch (c) {
    case 0x0622: case 0x0623: case 0x0625: case 0x0671: return 0x0627;  // alef forms
    case 0x0624: return 0x0648;                                          // waw with hamza
    case 0x0626: case 0x0649: return 0x064A;                             // yeh forms
    case 0x0629: return 0x0647;                                          // teh marbuta
    case 0x0640: case 0x0670: return -1;                                 // tatweel, superscript alef
    default: break;
  }
  if (c >= 0x064B && c <= 0x065F) return -1;  // tanween, harakat, shadda, sukun and further marks
  if (c >= 0x0660 && c <= 0x0669) return '0' + (c - 0x0660);
  if (c >= 0x06F0 && c <= 0x06F9) return '0' + (c - 0x06F0);
  return c;
}

}  // namespace

std::string normalize_search_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;

  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::int64_t length = static_cast<std::int64_t>(text.size());
  std::int64_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) c = 0xFFFD;

    c = fold_arabic(c);
    if (c < 0) continue;  // a dropped mark leaves the pending space as it was

    if (u_isUWhiteSpace(c)) {
      if (!out.empty()) pending_space = true;
      continue;
    }
    if (pending_space) {
      out.push_back(' ');
      pending_space = false;
    }
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0xC0) {
      append_utf8(out, c);
    } else {
      append_lower(out, c);
    }
  }
  return out;
}

std::vector<std::string> search_words(std::string_view text) {
  // The normalised text holds single spaces between words and none at its ends.
  const std::string normal = normalize_search_text(text);
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < normal.size()) {
    std::size_t end = normal.find(' ', start);
    if (end == std::string::npos) end = normal.size();
    words.push_back(normal.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

}  // namespace vx::core
