#include "vx/core/one_line_text.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "vx/core/utf8.hpp"

namespace vx::core {

namespace {

// Calls f(character, its bytes) for each character of `text`; a malformed
// sequence reads as a negative value. ICU indexes with 32-bit integers; each
// step reads one character, so a text of any length is walked through a
// window of at most four bytes.
template <typename F>
void for_each_char(std::string_view text, F&& f) {
  constexpr std::size_t kWindow = 4;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto left = static_cast<std::int32_t>(std::min(text.size() - at, kWindow));
    std::int32_t width = 0;
    UChar32 c = 0;
    U8_NEXT(bytes + at, width, left, c);
    if (!f(c, text.substr(at, static_cast<std::size_t>(width)))) return;
    at += static_cast<std::size_t>(width);
  }
}

}  // namespace

bool is_bidi_control(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

bool is_white_space_break(char32_t c) { return (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

std::string with_white_space_breaks_folded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t run_start = 0;  // where the run of white space began in `out`
  bool in_run = false;
  bool run_breaks = false;
  const auto end_run = [&] {
    if (in_run && run_breaks) {
      out.resize(run_start);
      out.push_back(' ');
    }
    in_run = false;
    run_breaks = false;
  };
  for_each_char(text, [&](UChar32 c, std::string_view bytes) {
    const bool breaks = c >= 0 && is_white_space_break(static_cast<char32_t>(c));
    if (breaks || c == ' ') {
      if (!in_run) {
        in_run = true;
        run_start = out.size();
      }
      run_breaks = run_breaks || breaks;
    } else {
      end_run();
    }
    out.append(bytes);
    return true;
  });
  end_run();
  return out;
}

bool breaks_one_line(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

std::string without_bidi_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_char(text, [&](UChar32 c, std::string_view bytes) {
    if (c < 0 || !is_bidi_control(static_cast<char32_t>(c))) out.append(bytes);
    return true;
  });
  return out;
}

bool is_one_line(std::string_view text) {
  if (!is_valid_utf8(text)) return false;
  bool one_line = true;
  for_each_char(text, [&](UChar32 c, std::string_view) {
    one_line = !breaks_one_line(static_cast<char32_t>(c));
    return one_line;
  });
  return one_line;
}

std::optional<std::string> one_line_text(std::string_view text) {
  std::string kept = without_bidi_controls(text);
  if (!is_one_line(kept)) return std::nullopt;
  return kept;
}

}  // namespace vx::core
