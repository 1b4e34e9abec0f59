#include "vx/platform/printers.hpp"

#include <cups/cups.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace vx::platform {

namespace {

// libcups' connection timeout to the print service, in milliseconds.
constexpr int kConnectTimeoutMs = 30000;

struct HttpClose {
  void operator()(http_t* http) const { httpClose(http); }
};
using Http = std::unique_ptr<http_t, HttpClose>;

struct IppDelete {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Ipp = std::unique_ptr<ipp_t, IppDelete>;

// A connection to the print service; null when none answers.
Http connect_service() {
  return Http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kConnectTimeoutMs,
                           nullptr));
}

PrinterError last_error() {
  const char* text = cupsLastErrorString();
  const ipp_status_t status = cupsLastError();
  return PrinterError{text != nullptr && *text != '\0' ? text : ippErrorString(status), static_cast<int>(status)};
}

bool failed(ipp_status_t status) { return status > IPP_STATUS_OK_EVENTS_COMPLETE; }

std::string printer_uri(const std::string& name) {
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                   name.c_str());
  return uri;
}

bool is_utf8(const std::string& text) {
  std::string round_trip;
  icu::UnicodeString::fromUTF8(text).toUTF8String(round_trip);
  return round_trip == text;
}

icu::UnicodeString lower_name(const std::string& name) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(name);
  s.toLower(icu::Locale::getRoot());
  return s;
}

// The destination's state: unavailable when missing, stopped or refusing jobs.
std::expected<bool, PrinterError> destination_accepts(http_t* http, const std::string& name) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri(name).c_str());
  static const char* const kWanted[] = {"printer-state", "printer-is-accepting-jobs"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, kWanted);
  Ipp response(cupsDoRequest(http, request, "/"));
  const ipp_status_t status = cupsLastError();
  if (status == IPP_STATUS_ERROR_NOT_FOUND) return false;
  if (!response || failed(status)) return std::unexpected(last_error());
  ipp_attribute_t* state = ippFindAttribute(response.get(), "printer-state", IPP_TAG_ENUM);
  if (state != nullptr && ippGetInteger(state, 0) == IPP_PSTATE_STOPPED) return false;
  ipp_attribute_t* accepting = ippFindAttribute(response.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
  return accepting == nullptr || ippGetBoolean(accepting, 0) != 0;
}

// The job's state, or none when the service does not tell it.
std::expected<ipp_jstate_t, PrinterError> job_state(http_t* http, const std::string& name, int job_id) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri(name).c_str());
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-state");
  Ipp response(cupsDoRequest(http, request, "/"));
  if (!response || failed(cupsLastError())) return std::unexpected(last_error());
  ipp_attribute_t* state = ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM);
  if (state == nullptr) return std::unexpected(PrinterError{"the print service did not report the job's state"});
  return static_cast<ipp_jstate_t>(ippGetInteger(state, 0));
}

}  // namespace

void sort_printer_entries(std::vector<PrinterEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const PrinterEntry& a, const PrinterEntry& b) {
    if (a.is_default != b.is_default) return a.is_default;
    return lower_name(a.name).compareCodePointOrder(lower_name(b.name)) < 0;
  });
}

std::expected<std::vector<PrinterEntry>, PrinterError> list_printers() {
  std::vector<PrinterEntry> entries;
  Http http = connect_service();
  if (!http) return entries;  // no print service: no printers
  cups_dest_t* dests = nullptr;
  const int count = cupsGetDests2(http.get(), &dests);
  const ipp_status_t status = cupsLastError();
  if (count == 0 && failed(status) && status != IPP_STATUS_ERROR_NOT_FOUND) {
    if (status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE) return entries;
    return std::unexpected(last_error());
  }
  for (int i = 0; i < count; ++i) {
    if (dests[i].instance != nullptr || dests[i].name == nullptr) continue;
    std::string name = dests[i].name;
    if (!is_utf8(name)) continue;
    entries.push_back({std::move(name), dests[i].is_default != 0});
  }
  cupsFreeDests(count, dests);
  sort_printer_entries(entries);
  return entries;
}

std::string print_media_for(double width_mm, double height_mm) {
  struct Iso {
    double w, h;
    const char* name;
  };
  static constexpr Iso kIso[] = {
      {210, 297, "iso_a4_210x297mm"}, {148, 210, "iso_a5_148x210mm"}, {105, 148, "iso_a6_105x148mm"}};
  for (const Iso& iso : kIso) {
    if (std::fabs(width_mm - iso.w) <= 0.5 && std::fabs(height_mm - iso.h) <= 0.5) return iso.name;
  }
  auto length = [](double mm) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", mm);
    std::string s = text;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
  };
  return "Custom." + length(width_mm) + "x" + length(height_mm) + "mm";
}

std::expected<PrintStatus, PrinterError> print_pdf(const PdfPrintJob& job) {
  Http http = connect_service();
  if (!http) return PrintStatus::PrinterUnavailable;

  std::string name;
  {
    cups_dest_t* dest = cupsGetNamedDest(http.get(), job.printer.empty() ? nullptr : job.printer.c_str(), nullptr);
    if (dest == nullptr) return PrintStatus::PrinterUnavailable;
    name = dest->name;
    cupsFreeDests(1, dest);
  }
  auto accepts = destination_accepts(http.get(), name);
  if (!accepts) return std::unexpected(accepts.error());
  if (!*accepts) return PrintStatus::PrinterUnavailable;

  cups_option_t* options = nullptr;
  int option_count = cupsAddOption("copies", std::to_string(job.copies).c_str(), 0, &options);
  if (!job.media.empty()) option_count = cupsAddOption("media", job.media.c_str(), option_count, &options);
  const int job_id = cupsCreateJob(http.get(), name.c_str(), job.title.c_str(), option_count, options);
  cupsFreeOptions(option_count, options);
  if (job_id == 0) {
    const ipp_status_t status = cupsLastError();
    if (status == IPP_STATUS_ERROR_NOT_FOUND || status == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS) {
      return PrintStatus::PrinterUnavailable;
    }
    return std::unexpected(last_error());
  }
  const char* title = job.title.empty() ? "document" : job.title.c_str();
  bool sent = cupsStartDocument(http.get(), name.c_str(), job_id, title, CUPS_FORMAT_PDF, 1) == HTTP_STATUS_CONTINUE;
  if (sent) sent = cupsWriteRequestData(http.get(), job.pdf.data(), job.pdf.size()) == HTTP_STATUS_CONTINUE;
  const ipp_status_t finished = cupsFinishDocument(http.get(), name.c_str());
  if (!sent || failed(finished)) {
    PrinterError error = last_error();
    cupsCancelJob2(http.get(), name.c_str(), job_id, 0);
    return std::unexpected(std::move(error));
  }

  const auto deadline = std::chrono::steady_clock::now() + job.timeout;
  while (true) {
    auto state = job_state(http.get(), name, job_id);
    if (!state) return std::unexpected(state.error());
    switch (*state) {
      case IPP_JSTATE_COMPLETED: return PrintStatus::Succeeded;
      case IPP_JSTATE_CANCELED:
      case IPP_JSTATE_ABORTED: return PrintStatus::OtherError;
      case IPP_JSTATE_STOPPED:
        // A failed print leaves no job waiting in the queue.
        cupsCancelJob2(http.get(), name.c_str(), job_id, 0);
        return PrintStatus::OtherError;
      default: break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      cupsCancelJob2(http.get(), name.c_str(), job_id, 0);
      return std::unexpected(PrinterError{"timed out"});
    }
    std::this_thread::sleep_for(job.poll);
  }
}

}  // namespace vx::platform
