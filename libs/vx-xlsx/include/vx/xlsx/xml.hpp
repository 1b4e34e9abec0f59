#pragma once
// The workbook reader's own XML pull reader: it turns the text of one package
// part into a flat stream of Start, End and Text events in document order. No
// element stack, no namespaces, no document type: names are reduced to their
// local part and mismatched or unclosed elements are accepted, so that what a
// file reads as does not depend on a library's recovery rules. Pure; any
// thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vx/xlsx/error.hpp"

namespace vx::xlsx {

enum class XmlEventKind : std::uint8_t { Start, End, Text };

struct XmlAttribute {
  std::string_view name;   // local name
  std::string_view value;  // references decoded, white space as written
};

// One event. Its texts may point into the scanned text or into the reader's
// own buffers and stay valid only during the handler call: a handler that
// keeps a text copies it. That spares a copy of every cell of a worksheet.
struct XmlEvent {
  XmlEventKind kind = XmlEventKind::Text;
  std::string_view name;                     // Start and End: the local name
  std::span<const XmlAttribute> attributes;  // Start: in document order, duplicates kept
  std::string_view text;                     // Text: decoded; CDATA as written
};

// The text of a part's bytes: malformed UTF-8 sequences become U+FFFD, a
// leading byte-order mark is removed, and line ends are normalised as every
// XML reader does before parsing (CR LF and a lone CR become LF; a CR written
// as a character reference stays). A declared encoding is ignored.
std::string decode_xml_bytes(std::string_view bytes);
// The same for bytes the caller gives up: a well-formed part is kept, not
// copied, which spares a copy of every worksheet.
std::string decode_xml_bytes(std::string&& bytes);

// Turns every CR LF pair and every lone CR of `text` into one LF.
void normalize_line_ends(std::string& text);

// `bytes` with every malformed UTF-8 sequence replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view bytes);

// `raw` with entity and character references decoded in one pass. A '&' whose
// ';' is missing or more than 10 bytes on, or whose reference is unknown or no
// Unicode scalar value, stays an ordinary character.
std::string unescape_xml(std::string_view raw);
// The same, appended to `out`.
void unescape_xml_into(std::string_view raw, std::string& out);

// The part of a name after its last ':'; the whole name without one.
std::string_view local_name(std::string_view name);

// The first attribute named `name` of a Start event, or none.
const XmlAttribute* find_attribute(const XmlEvent& event, std::string_view name);

// Pulls the events of one text one at a time. Holds the position and the
// buffers of the tag being read; events borrow from them until the next call.
class XmlCursor {
 public:
  explicit XmlCursor(std::string_view text) : text_(text) {}

  // The next event in `event`: true when one was read, false at the end of
  // the text, BrokenFile on malformed markup.
  std::expected<bool, XlError> next(XmlEvent& event);

 private:
  std::expected<bool, XlError> read_start_tag(XmlEvent& event);

  std::string_view text_;
  std::size_t pos_ = 0;
  bool pending_end_ = false;  // a self-closing tag owes its End event
  std::string_view pending_name_;
  std::vector<XmlAttribute> attributes_;
  std::vector<std::string_view> raw_values_;
  std::vector<std::string> decoded_values_;
  std::string text_buffer_;
};

// Scans `text` once and hands every event to `handler`, a callable taking a
// const XmlEvent& and returning XlStatus. A handler's error stops the scan and
// is returned unchanged; malformed markup gives BrokenFile.
template <class Handler>
XlStatus parse_xml(std::string_view text, Handler&& handler) {
  XmlCursor cursor(text);
  XmlEvent event;
  for (;;) {
    auto more = cursor.next(event);
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    if (XlStatus status = handler(static_cast<const XmlEvent&>(event)); !status) return status;
  }
}

}  // namespace vx::xlsx
