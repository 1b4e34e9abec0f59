#pragma once
// The print page's output: its PDF rendered by the engine's Chromium over the
// DevTools pipe (Page.printToPDF as a stream, read back with IO.read), and
// the small texts of the print path: a failure's platform text, base64, and
// the file name a saved PDF is offered under. Pure functions apart from
// render_page_pdf, which may run on several threads at once.

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "print/print_request.hpp"
#include "vx/platform/chromium.hpp"

namespace vx::app {

// Size of each read of the PDF stream.
inline constexpr std::size_t kPdfReadChunk = 65536;

// "<description> (0x<8 upper-case hex digits>)", or the code alone when the
// description is empty.
std::string platform_error_text(std::string_view description, std::uint32_t code);

// Standard base64 (RFC 4648) with "=" padding and no line breaks.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// The name with every character below 32, from 127 to 159 and each of
// < > : " / \ | ? * made "_"; "document" when empty or white space only;
// ".pdf" appended unless it already ends so in any letter case.
std::string sanitize_pdf_file_name(std::string_view name);

// Why rendering failed: the platform text, or that no answer came in time.
struct RenderFailure {
  std::string text;
  bool timed_out = false;
};

// The PDF of the page attached as `session`, with the paper and margins of
// `page` (whose height must be known), scale 1, backgrounds, no header or
// footer; each DevTools call waits at most `timeout`. An empty stream fails
// with "no PDF produced".
std::expected<std::string, RenderFailure> render_page_pdf(vx::platform::Chromium& browser, const std::string& session,
                                                          const PageGeometry& page, std::chrono::milliseconds timeout);

}  // namespace vx::app
