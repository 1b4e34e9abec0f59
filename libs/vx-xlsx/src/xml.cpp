/*
 * Turns raw bytes into well-formed UTF-8 text and walks XML as a stream of events, without
 * building a tree. decode_xml_bytes repairs bad sequences, drops a byte order mark and makes line
 * ends LF; XmlCursor then steps through its text one tag or stretch of text at a time. Names lose
 * their namespace prefix on the way. Event strings are views into the text or into buffers the
 * cursor reuses, so a caller that needs one after the following next() must copy it. The cursor
 * does not check that tags are nested properly.
 */
#include "vx/xlsx/xml.hpp"

#include <cstring>

#include "char_codes.hpp"
#include "vx/core/unicode_text.hpp"

namespace vx::xlsx {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// White space inside tags: TAB, LF, FF, CR and SPACE only.
bool is_tag_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// The character a reference name (the text between '&' and ';') stands for,
// or -1 when it is none we decode. Names are at most 9 bytes, so the number
// cannot overflow.
std::int64_t reference_value(std::string_view name) {
  if (name == "lt") return '<';
  if (name == "gt") return '>';
  if (name == "amp") return '&';
  if (name == "quot") return '"';
  if (name == "apos") return '\'';
  // The size test also makes digits[0] below valid to read.
  if (name.size() < 2 || name[0] != '#') return -1;
  std::string_view digits = name.substr(1);
  int base = 10;
  if (digits[0] == 'x' || digits[0] == 'X') {
    base = 16;
    digits.remove_prefix(1);
  }
  // One leading '+' is accepted, so "#+65" gives 65 just as "#65" and "#x41" (4 * 16 + 1) do.
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty()) return -1;
  std::int64_t value = 0;
  for (const char c : digits) {
    const int d = base == 16 ? hex_digit_value(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (d < 0) return -1;
    value = value * base + d;
  }
  // Values past the last code point and surrogates have no UTF-8 form, so the reference is left
  // undecoded.
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return -1;
  return value;
}

// The length of the well-formed UTF-8 sequence at `s[0]`, or the number of
// bytes of its longest malformed start (at least 1) as a negative number.
int utf8_sequence(const unsigned char* s, std::size_t left) {
  const unsigned char b = s[0];
  if (b < 0x80) return 1;
  int need = 0;
  // These bounds apply to the second byte only; later bytes may be anything from 0x80 to 0xBF.
  unsigned char lo = 0x80, hi = 0xBF;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b == 0xE0) {
    // A second byte below 0xA0 would be an overlong form of a two-byte character.
    need = 2, lo = 0xA0;
  } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
    need = 2;
  } else if (b == 0xED) {
    // From 0xA0 on, the second byte would encode a surrogate.
    need = 2, hi = 0x9F;
  } else if (b == 0xF0) {
    // A second byte below 0x90 would be an overlong form of a three-byte character.
    need = 3, lo = 0x90;
  } else if (b >= 0xF1 && b <= 0xF3) {
    need = 3;
  } else if (b == 0xF4) {
    // Anything above 0x8F would lie beyond U+10FFFF.
    need = 3, hi = 0x8F;
  } else {
    return -1;
  }
  // On failure at byte k, the k bytes before it are the malformed start and byte k itself is read
  // afresh. For E2 82 41 the result is -2, so the 'A' survives. A sequence cut off by the end of
  // the text is treated the same way.
  for (int k = 1; k <= need; ++k) {
    if (static_cast<std::size_t>(k) >= left) return -k;
    const unsigned char c = s[k];
    const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (c < l || c > h) return -k;
  }
  return need + 1;
}

}  // namespace

// Each malformed start becomes one U+FFFD, so the result can be longer than the input: a single
// bad byte turns into three.
std::string replace_invalid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  std::size_t run = 0;  // start of the well-formed run not yet copied
  while (i < n) {
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    const int len = utf8_sequence(s + i, n - i);
    if (len > 0) {
      i += static_cast<std::size_t>(len);
      continue;
    }
    // Copies the good stretch before the bad bytes in one go; `run` then restarts after them.
    out.append(bytes.substr(run, i - run));
    out.append(kReplacement);
    i += static_cast<std::size_t>(-len);
    run = i;
  }
  out.append(bytes.substr(run));
  return out;
}

// Works in the caller's buffer when the bytes are already well-formed, which saves a second copy
// of a large part.
std::string decode_xml_bytes(std::string&& bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    // Eight ASCII bytes at a time: sheet markup is mostly ASCII.
    if (i + 8 <= n) {
      std::uint64_t word = 0;
      // Copied with memcpy because the position need not be aligned for a 64-bit read.
      std::memcpy(&word, s + i, 8);
      // A byte is ASCII when its top bit is clear, so one mask tests all eight.
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    const int len = utf8_sequence(s + i, n - i);
    // The first bad sequence ends the in-place attempt; the other overload starts over and builds
    // a repaired copy.
    if (len < 0) return decode_xml_bytes(std::string_view(bytes));
    i += static_cast<std::size_t>(len);
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
  normalize_line_ends(bytes);
  return std::move(bytes);
}

std::string decode_xml_bytes(std::string_view bytes) {
  std::string text = replace_invalid_utf8(bytes);
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  normalize_line_ends(text);
  return text;
}

void normalize_line_ends(std::string& text) {
  std::size_t from = text.find('\r');
  if (from == std::string::npos) return;
  // In place: the text only shrinks.
  std::size_t to = from;
  while (from < text.size()) {
    const char c = text[from++];
    if (c == '\r') {
      // CR LF and a lone CR both become one LF: "a\r\n\rb" gives "a\n\nb". `to` never passes
      // `from`, so no unread byte is overwritten.
      text[to++] = '\n';
      if (from < text.size() && text[from] == '\n') ++from;
    } else {
      text[to++] = c;
    }
  }
  text.resize(to);
}

// Appends to `out` without clearing it. Decoded text is not scanned again, so "&amp;lt;" gives
// "&lt;" and not "<".
void unescape_xml_into(std::string_view raw, std::string& out) {
  std::size_t i = 0;
  while (i < raw.size()) {
    const std::size_t amp = raw.find('&', i);
    if (amp == std::string_view::npos) break;
    out.append(raw.substr(i, amp - i));
    // Only a ';' at most 10 bytes after the '&' closes a reference.
    const std::string_view window = raw.substr(amp + 1, 10);
    const std::size_t semi = window.find(';');
    std::int64_t value = -1;
    if (semi != std::string_view::npos) value = reference_value(window.substr(0, semi));
    // What is not a known reference stays as written. Only the '&' is consumed, so a reference
    // soon after it is still found: "a & b &lt;" gives "a & b <".
    if (value < 0) {
      out.push_back('&');
      i = amp + 1;
      continue;
    }
    append_utf8(static_cast<std::uint32_t>(value), out);
    i = amp + 1 + semi + 1;
  }
  out.append(raw.substr(i));
}

std::string unescape_xml(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  unescape_xml_into(raw, out);
  return out;
}

// The prefix is dropped, not resolved: "x:row" and "row" both read as "row".
std::string_view local_name(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Gives the first attribute of that name, as a pointer into the event's own attributes. Names are
// already without prefix, so "r:id" must be asked for as "id".
const XmlAttribute* find_attribute(const XmlEvent& event, std::string_view name) {
  for (const XmlAttribute& a : event.attributes)
    if (a.name == name) return &a;
  return nullptr;
}

// Returns true with an event filled in, false at the end of the text, or an error for markup it
// cannot read. One run of character data may arrive as several Text events, since a comment or
// CDATA section splits it, so callers must join them.
std::expected<bool, XlError> XmlCursor::next(XmlEvent& event) {
  const auto broken = std::unexpected(XlError::BrokenFile);
  // A self-closing tag such as "<c/>" has already given its Start; the End comes here, so callers
  // see the same pair as for "<c></c>".
  if (pending_end_) {
    pending_end_ = false;
    event = XmlEvent{XmlEventKind::End, pending_name_, {}, {}};
    return true;
  }
  while (pos_ < text_.size()) {
    if (text_[pos_] != '<') {
      std::size_t end = text_.find('<', pos_);
      if (end == std::string_view::npos) end = text_.size();
      const std::string_view raw = text_.substr(pos_, end - pos_);
      pos_ = end;
      std::string_view text = raw;
      // Only text with a reference in it is copied to the buffer; other text is passed on as a
      // view of the input.
      if (raw.find('&') != std::string_view::npos) {
        text_buffer_.clear();
        unescape_xml_into(raw, text_buffer_);
        text = text_buffer_;
      }
      event = XmlEvent{XmlEventKind::Text, {}, {}, text};
      return true;
    }
    const std::string_view rest = text_.substr(pos_);
    if (rest.starts_with("<!--")) {
      // Searched from the '<' itself, so "<!-->" is a whole comment.
      const std::size_t close = rest.find("-->");
      if (close == std::string_view::npos) return broken;
      pos_ += close + 3;
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      // The search starts after the 9 bytes of the opening mark. The content is passed on raw,
      // since references have no meaning in CDATA.
      const std::size_t close = rest.find("]]>", 9);
      if (close == std::string_view::npos) return broken;
      event = XmlEvent{XmlEventKind::Text, {}, {}, rest.substr(9, close - 9)};
      pos_ += close + 3;
      return true;
    }
    if (rest.starts_with("<?")) {
      const std::size_t close = rest.find("?>");
      if (close == std::string_view::npos) return broken;
      pos_ += close + 2;
      continue;
    }
    // Must come after the comment and CDATA tests, as both of those also start with "<!".
    if (rest.starts_with("<!")) return broken;  // no document type is read
    if (rest.starts_with("</")) {
      const std::size_t close = rest.find('>', 2);
      if (close == std::string_view::npos) return broken;
      const std::string_view name = local_name(core::trim_white_space(rest.substr(2, close - 2)));
      pos_ += close + 1;
      event = XmlEvent{XmlEventKind::End, name, {}, {}};
      return true;
    }
    return read_start_tag(event);
  }
  return false;
}

// Reads the tag at pos_ with a local position and moves pos_ only when the whole tag is good.
std::expected<bool, XlError> XmlCursor::read_start_tag(XmlEvent& event) {
  const auto broken = std::unexpected(XlError::BrokenFile);
  const std::string_view text = text_;
  const std::size_t n = text.size();
  std::size_t p = pos_ + 1;
  const std::size_t name_begin = p;
  while (p < n && !is_tag_space(text[p]) && text[p] != '/' && text[p] != '>') ++p;
  const std::string_view name = local_name(text.substr(name_begin, p - name_begin));
  if (name.empty()) return broken;
  // The two lists run in parallel: raw_values_[i] is the undecoded value of attributes_[i].
  attributes_.clear();
  raw_values_.clear();
  bool self_closing = false;
  for (;;) {
    while (p < n && is_tag_space(text[p])) ++p;
    if (p >= n) return broken;
    if (text[p] == '/') {
      if (p + 1 >= n || text[p + 1] != '>') return broken;
      self_closing = true;
      p += 2;
      break;
    }
    if (text[p] == '>') {
      ++p;
      break;
    }
    const std::size_t attr_begin = p;
    while (p < n && !is_tag_space(text[p]) && text[p] != '/' && text[p] != '=' && text[p] != '>') ++p;
    const std::string_view attr_name = local_name(text.substr(attr_begin, p - attr_begin));
    while (p < n && is_tag_space(text[p])) ++p;
    if (p >= n || text[p] != '=') return broken;
    ++p;
    while (p < n && is_tag_space(text[p])) ++p;
    if (p >= n || (text[p] != '"' && text[p] != '\'')) return broken;
    const char quote = text[p];
    const std::size_t value_begin = p + 1;
    // Only the same quote ends the value, so '>', '/' and the other quote may stand inside it.
    const std::size_t value_end = text.find(quote, value_begin);
    if (value_end == std::string_view::npos) return broken;
    attributes_.push_back(XmlAttribute{attr_name, {}});
    raw_values_.push_back(text.substr(value_begin, value_end - value_begin));
    p = value_end + 1;
  }
  // Values are decoded once the tag is whole, so that no buffer moves while
  // an attribute points into it.
  std::size_t decoded = 0;
  for (std::size_t i = 0; i < attributes_.size(); ++i) {
    const std::string_view raw = raw_values_[i];
    if (raw.find('&') == std::string_view::npos) {
      attributes_[i].value = raw;
      continue;
    }
    // Growing this list can move its strings, and a short string carries its characters with it.
    // The views are therefore set in a second pass, when the list has stopped growing. The strings
    // are kept from tag to tag and reused.
    if (decoded == decoded_values_.size()) decoded_values_.emplace_back();
    decoded_values_[decoded].clear();
    unescape_xml_into(raw, decoded_values_[decoded]);
    ++decoded;
  }
  decoded = 0;
  // Must apply the same test in the same order as the first pass. With a="1" b="x&amp;y" c="&lt;",
  // slots 0 and 1 go to b and c.
  for (std::size_t i = 0; i < attributes_.size(); ++i)
    if (raw_values_[i].find('&') != std::string_view::npos) attributes_[i].value = decoded_values_[decoded++];
  pos_ = p;
  if (self_closing) {
    pending_end_ = true;
    pending_name_ = name;
  }
  event = XmlEvent{XmlEventKind::Start, name, attributes_, {}};
  return true;
}

}  // namespace vx::xlsx
