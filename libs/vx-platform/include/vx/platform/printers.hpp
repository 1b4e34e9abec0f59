#pragma once
// The printers of this computer and printing on them, through the CUPS print
// service that CUPS_SERVER (or libcups' own default) names. Each call opens its
// own connection to the service, so calls may run on several threads at once;
// every call blocks, so callers run them on the blocking pool. libcups is
// loaded on the first call; without it every call fails with the loader's
// text.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vx::platform {

struct PrinterEntry {
  std::string name;
  bool is_default = false;
};

// The print service's own text of a failure.
struct PrinterError {
  std::string text;
  int code = 0;  // the IPP status, 0 when the failure had none
};

// The printers (instances left out, names that are not UTF-8 too), the
// default first, then by the full Unicode lower case of the name in code point
// order; equal lower cases keep the service's order. Empty when no print
// service answers; fails with the service's text on any other failure.
std::expected<std::vector<PrinterEntry>, PrinterError> list_printers();

// Sorts entries as list_printers answers them.
void sort_printer_entries(std::vector<PrinterEntry>& entries);

// The media keyword for a page: the ISO A4, A5 and A6 names for those sizes
// (within 0.5 mm), else "Custom.<w>x<h>mm".
std::string print_media_for(double width_mm, double height_mm);

// How a print ended, with the values of the platform's print status.
enum class PrintStatus { Succeeded = 0, PrinterUnavailable = 1, OtherError = 2 };

struct PdfPrintJob {
  std::string printer;  // empty: the service's default destination
  std::string title;
  std::uint32_t copies = 1;
  std::string media;
  std::string_view pdf;
  // How long the job may take to end before it is cancelled, and how often
  // its state is read meanwhile.
  std::chrono::milliseconds timeout = std::chrono::seconds(120);
  std::chrono::milliseconds poll = std::chrono::milliseconds(200);
};

// Sends the PDF and waits for the job to end. PrinterUnavailable: no such
// destination (or no default), or it is stopped or not accepting jobs;
// OtherError: the job was cancelled, aborted or stopped. Fails with the
// service's text when it refuses otherwise, and with "timed out" (the job
// then cancelled) when the job has not ended within `timeout`.
std::expected<PrintStatus, PrinterError> print_pdf(const PdfPrintJob& job);

}  // namespace vx::platform
