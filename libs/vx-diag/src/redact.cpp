/*
 * Masks long digit runs and e-mail addresses in free text and bounds its length. The text passes
 * through three stages in turn, ASCII folding, number masking and address masking, each building a
 * new string, and is cut last. The stages share no state. Number masking first tests for shapes
 * that must survive, such as references, UUIDs and timestamps, and judges the remaining digits by
 * run length.
 */
#include "vx/diag/redact.hpp"

namespace vx::diag {
namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of the UTF-8 sequence that starts with `lead` when the following
// bytes complete it; a stray or truncated byte counts as one character, so
// every byte of a malformed text still becomes exactly one question mark.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  std::size_t len = 1;
  // 0xC0, 0xC1 and bytes from 0xF5 up never begin valid UTF-8, so they fall to the single-byte
  // case.
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
  } else {
    return 1;
  }
  // Must come before the loop, which reads up to s[i + len - 1].
  if (i + len > s.size()) return 1;
  for (std::size_t k = 1; k < len; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  }
  return len;
}

// "é" (C3 A9) becomes one "?", not two. The result is pure ASCII, so the later length cut cannot
// split a character.
std::string fold_to_ascii(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      out.push_back(text[i]);
      ++i;
    } else {
      out.push_back('?');
      i += utf8_sequence_length(text, i);
    }
  }
  return out;
}

// Checks the shape only, so month 99 passes. Needs p <= s.size(), or the unsigned subtraction
// wraps.
bool matches_timestamp(std::string_view s, std::size_t p) {
  static constexpr std::string_view kTemplate = "dddd-dd-ddTdd:dd:dd.dddZ";
  if (s.size() - p < kTemplate.size()) return false;
  for (std::size_t k = 0; k < kTemplate.size(); ++k) {
    const char t = kTemplate[k];
    const char c = s[p + k];
    if (t == 'd' ? !is_digit(c) : c != t) return false;
  }
  return true;
}

// Version numbers of the operating system and the web view (10.0.26100.4061,
// 120.0.2210.91) are kept; they carry no personal data and support needs them.
bool is_version_shape(std::string_view run) {
  std::size_t parts = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = run.find('.', start);
    const std::string_view part = run.substr(start, dot == std::string_view::npos ? run.npos : dot - start);
    if (part.empty() || part.size() > 5) return false;
    for (char c : part) {
      // Also rejects runs joined by commas, hyphens or spaces, since only full stops split the
      // parts.
      if (!is_digit(c)) return false;
    }
    if (parts == 0 && part.size() > 3) return false;
    if (parts == 1 && part != "0") return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts >= 4;
}

bool is_run_separator(char c) { return c == ',' || c == '-' || c == '.' || c == ' '; }

// An internal error's reference ("ref=" and six hex digits) is what support
// matches against the user's screen; it carries no personal data, and an
// all-digit reference would otherwise be blanked as a long number.
bool is_error_reference_at(std::string_view s, std::size_t p) {
  constexpr std::string_view kTag = "ref=";
  if (p < kTag.size() || s.substr(p - kTag.size(), kTag.size()) != kTag) return false;
  if (p + 6 > s.size()) return false;
  for (std::size_t k = 0; k < 6; ++k)
    if (!is_hex(s[p + k])) return false;
  // A seventh hex digit means this is no reference: "ref=1234567" goes on to the number rule and
  // becomes "ref=#".
  return p + 6 == s.size() || !is_hex(s[p + 6]);
}

std::string redact_numbers(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t p = 0;
  while (p < s.size()) {
    const char c = s[p];
    // References and UUIDs can start with a letter, so both are tested before the digit check
    // below.
    if (is_error_reference_at(s, p)) {
      out.append(s.substr(p, 6));
      p += 6;
      continue;
    }
    if (is_hex(c) && is_uuid_at(s, p)) {
      out.append(s.substr(p, 36));
      p += 36;
      continue;
    }
    if (!is_digit(c)) {
      out.push_back(c);
      ++p;
      continue;
    }
    // Must precede the run scan, which would take "2024-05-01" as eight digits and mask the date.
    if (matches_timestamp(s, p)) {
      out.append(s.substr(p, 24));
      p += 24;
      continue;
    }
    std::size_t end = p;
    std::size_t digits = 0;
    bool has_full_stop = false;
    while (end < s.size()) {
      if (is_digit(s[end])) {
        ++digits;
        // A separator joins the run only when a digit follows it directly, so a closing full stop
        // or a double space ends the run and is copied later. "+49 170 1234567" gives "+#".
        ++end;
      } else if (is_run_separator(s[end]) && end + 1 < s.size() && is_digit(s[end + 1])) {
        has_full_stop = has_full_stop || s[end] == '.';
        ++end;
      } else {
        break;
      }
    }
    const std::string_view run = s.substr(p, end - p);
    // Separators do not count towards the four: "12-34" stays, "12-345" is masked.
    if (digits <= 4 || (has_full_stop && is_version_shape(run))) {
      out.append(run);
    } else {
      out.push_back('#');
    }
    p = end;
  }
  return out;
}

bool is_email_token(std::string_view token) {
  const std::size_t at = token.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  return token.find('.', at + 1) != std::string_view::npos;
}

std::string redact_emails(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t start = 0;
  while (true) {
    const std::size_t space = s.find(' ', start);
    const std::string_view token = s.substr(start, space == std::string_view::npos ? s.npos : space - start);
    // The whole token is replaced, including brackets or commas attached to the address. Empty
    // tokens from repeated spaces are copied, so spacing is kept.
    out.append(is_email_token(token) ? std::string_view("<email>") : token);
    if (space == std::string_view::npos) break;
    out.push_back(' ');
    start = space + 1;
  }
  return out;
}

}  // namespace

bool is_uuid_at(std::string_view text, std::size_t pos) {
  // The first test keeps the subtraction from wrapping when pos lies past the end.
  if (pos > text.size() || text.size() - pos < 36) return false;
  for (std::size_t k = 0; k < 36; ++k) {
    const char c = text[pos + k];
    if (k == 8 || k == 13 || k == 18 || k == 23) {
      if (c != '-') return false;
    } else if (!is_hex(c)) {
      return false;
    }
  }
  // A hex digit on either side means the 36 characters are part of something longer, which is not
  // accepted as a UUID.
  if (pos + 36 < text.size() && is_hex(text[pos + 36])) return false;
  if (pos > 0 && is_hex(text[pos - 1])) return false;
  return true;
}

std::string redact_log_text(std::string_view text) {
  std::string out = redact_emails(redact_numbers(fold_to_ascii(text)));
  // Cutting after masking matters: cutting first could shorten a long number to four digits or
  // fewer, which would then be kept. The result can be three characters longer than the limit.
  if (out.size() > kRedactMaxChars) {
    out.resize(kRedactMaxChars);
    out.append("...");
  }
  return out;
}

}  // namespace vx::diag
