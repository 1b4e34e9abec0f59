/*
 * Turns a loaded browser page into PDF bytes and prepares the texts that go with them.
 * render_page_pdf asks the browser to print into a stream, reads it chunk by chunk, decodes and
 * joins the chunks, then closes the stream. Browser errors pass through failure_of, which keeps a
 * timeout apart from other failures.
 */
#include "print/pdf_output.hpp"

#include <cstdio>

#include "shell/dialogs.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/store/trimmed_text.hpp"

namespace vx::app {

namespace {

// Page.printToPDF takes paper and margins in inches: 210 mm becomes about 8.27.
constexpr double kMmPerInch = 25.4;

RenderFailure failure_of(const vx::platform::ChromiumError& e) {
  if (e.timed_out) return {"timed out", true};
  // The cast shows a negative code in two's complement: -32000 reads 0xFFFF8300.
  return {platform_error_text(e.text, static_cast<std::uint32_t>(e.code)), false};
}

}  // namespace

std::string platform_error_text(std::string_view description, std::uint32_t code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", code);
  std::string d(description);
  while (!d.empty() && (d.back() == ' ' || d.back() == '\t' || d.back() == '\r' || d.back() == '\n')) d.pop_back();
  // With code 5, "denied" and a trailing line break give "denied (0x00000005)".
  return d.empty() ? std::string(hex) : d + " (" + hex + ")";
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  return vx::core::base64_encode_with_alphabet(bytes, vx::core::Base64Alphabet::Standard, true);
}

std::string sanitize_pdf_file_name(std::string_view name) {
  std::string out = file_name_text(name);
  // Trimming serves only this test; spaces around a real name are kept.
  if (vx::db::trim_white_space(out).empty()) out = "document";
  std::string tail = out.size() >= 4 ? out.substr(out.size() - 4) : out;
  // Only the copied ending is lowered, so "Scan.PDF" stays as it is, while "a.b" becomes
  // "a.b.pdf".
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (tail != ".pdf") out += ".pdf";
  return out;
}

std::expected<std::string, RenderFailure> render_page_pdf(vx::platform::Chromium& browser, const std::string& session,
                                                          const PageGeometry& page, std::chrono::milliseconds timeout) {
  // The paper is given explicitly: with the CSS page size preferred, the
  // page's own size would win over a given height.
  nlohmann::json params = {
      {"paperWidth", page.width_mm / kMmPerInch},
      {"paperHeight", page.height_mm.value_or(0) / kMmPerInch},
      {"marginTop", page.margin_top_mm / kMmPerInch},
      {"marginBottom", page.margin_bottom_mm / kMmPerInch},
      {"marginLeft", page.margin_left_mm / kMmPerInch},
      {"marginRight", page.margin_right_mm / kMmPerInch},
      {"scale", 1.0},
      {"printBackground", true},
      {"displayHeaderFooter", false},
      {"preferCSSPageSize", false},
      {"landscape", false},
      {"transferMode", "ReturnAsStream"},
  };
  auto printed = browser.call("Page.printToPDF", std::move(params), session, timeout);
  if (!printed) return std::unexpected(failure_of(printed.error()));
  auto handle = printed->find("stream");
  if (handle == printed->end() || !handle->is_string()) return std::unexpected(RenderFailure{"no PDF produced"});
  const std::string stream = handle->get<std::string>();

  std::string pdf;
  std::expected<std::string, RenderFailure> outcome;
  // Failures leave by break rather than return, so that IO.close still releases the browser's
  // stream.
  while (true) {
    auto chunk = browser.call("IO.read", {{"handle", stream}, {"size", kPdfReadChunk}}, session, timeout);
    if (!chunk) {
      outcome = std::unexpected(failure_of(chunk.error()));
      break;
    }
    const std::string data = chunk->value("data", "");
    // Each chunk states its own encoding, so it is decoded alone before it is appended.
    if (chunk->value("base64Encoded", false)) {
      auto bytes = vx::core::base64_decode_with_alphabet(data, vx::core::Base64Alphabet::Standard, true);
      if (!bytes) {
        outcome = std::unexpected(RenderFailure{"the PDF stream is not base64"});
        break;
      }
      pdf.append(bytes->begin(), bytes->end());
    } else {
      pdf += data;
    }
    if (chunk->value("eof", false)) {
      outcome = std::move(pdf);
      break;
    }
  }
  (void)browser.call("IO.close", {{"handle", stream}}, session, timeout);
  // Checked after the close; a failure already recorded is returned unchanged.
  if (outcome && outcome->empty()) return std::unexpected(RenderFailure{"no PDF produced"});
  return outcome;
}

}  // namespace vx::app
