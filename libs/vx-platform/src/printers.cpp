/*
 * Lists the printers of the CUPS print service and prints PDF documents through it, waiting for
 * the job's outcome. Both tasks first get the table of libcups functions and then open a
 * connection of their own, which closes on return. Printing resolves the printer, asks whether it
 * takes jobs, creates a job, sends the document and polls the job's state. A printer that cannot
 * take the job is reported as a status, a failed exchange as an error. libcups keeps its failure
 * in a last-error state, which must be read before another request replaces it.
 */
#include "vx/platform/printers.hpp"

#include <cups/cups.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "vx/platform/shared_library.hpp"

namespace vx::platform {

namespace {

// libcups' connection timeout to the print service, in milliseconds.
constexpr int kConnectTimeoutMs = 30000;

// The libcups functions printing calls: the library is loaded on the first
// print or printer list, not at every start.
struct CupsCalls {
  decltype(&httpConnect2) http_connect;
  decltype(&httpClose) http_close;
  decltype(&httpAssembleURIf) http_assemble_uri;
  decltype(&cupsServer) server;
  decltype(&ippPort) ipp_port;
  decltype(&cupsEncryption) encryption;
  decltype(&cupsLastError) last_error;
  decltype(&cupsLastErrorString) last_error_string;
  decltype(&ippErrorString) ipp_error_string;
  decltype(&ippNewRequest) ipp_new_request;
  decltype(&ippDelete) ipp_delete;
  decltype(&ippAddString) ipp_add_string;
  decltype(&ippAddStrings) ipp_add_strings;
  decltype(&ippAddInteger) ipp_add_integer;
  decltype(&ippFindAttribute) ipp_find_attribute;
  decltype(&ippGetInteger) ipp_get_integer;
  decltype(&ippGetBoolean) ipp_get_boolean;
  decltype(&cupsDoRequest) do_request;
  decltype(&cupsGetDests2) get_dests;
  decltype(&cupsGetNamedDest) get_named_dest;
  decltype(&cupsFreeDests) free_dests;
  decltype(&cupsAddOption) add_option;
  decltype(&cupsFreeOptions) free_options;
  decltype(&cupsCreateJob) create_job;
  decltype(&cupsStartDocument) start_document;
  decltype(&cupsWriteRequestData) write_request_data;
  decltype(&cupsFinishDocument) finish_document;
  decltype(&cupsCancelJob2) cancel_job;
};

// The name string must match the function whose type the member has: the compiler cannot check the
// pair, and a mismatch would call through the wrong signature.
void bind_cups_calls(FunctionBinder& bind, CupsCalls& c) {
  bind(c.http_connect, "httpConnect2");
  bind(c.http_close, "httpClose");
  bind(c.http_assemble_uri, "httpAssembleURIf");
  bind(c.server, "cupsServer");
  bind(c.ipp_port, "ippPort");
  bind(c.encryption, "cupsEncryption");
  bind(c.last_error, "cupsLastError");
  bind(c.last_error_string, "cupsLastErrorString");
  bind(c.ipp_error_string, "ippErrorString");
  bind(c.ipp_new_request, "ippNewRequest");
  bind(c.ipp_delete, "ippDelete");
  bind(c.ipp_add_string, "ippAddString");
  bind(c.ipp_add_strings, "ippAddStrings");
  bind(c.ipp_add_integer, "ippAddInteger");
  bind(c.ipp_find_attribute, "ippFindAttribute");
  bind(c.ipp_get_integer, "ippGetInteger");
  bind(c.ipp_get_boolean, "ippGetBoolean");
  bind(c.do_request, "cupsDoRequest");
  bind(c.get_dests, "cupsGetDests2");
  bind(c.get_named_dest, "cupsGetNamedDest");
  bind(c.free_dests, "cupsFreeDests");
  bind(c.add_option, "cupsAddOption");
  bind(c.free_options, "cupsFreeOptions");
  bind(c.create_job, "cupsCreateJob");
  bind(c.start_document, "cupsStartDocument");
  bind(c.write_request_data, "cupsWriteRequestData");
  bind(c.finish_document, "cupsFinishDocument");
  bind(c.cancel_job, "cupsCancelJob2");
}

// libcups' table, loaded on the first call, or the failure that printing
// reports without it. libcups keeps per-thread state with destructors of its
// own, so it stays mapped once loaded.
std::expected<const CupsCalls*, PrinterError> cups_calls() {
  // The static keeps the first result, a failure included, so a library that did not load is not
  // tried again in this process. It also keeps the returned pointer valid until exit.
  static const auto cups = bind_library<CupsCalls>("libcups.so.2", SharedLibrary::Unmap::Never, bind_cups_calls);
  if (!cups) return std::unexpected(PrinterError{"printing is unavailable: " + cups.error()});
  return &cups->calls;
}

// The deleters carry the function pointer because libcups is bound at run time. unique_ptr skips
// its deleter for null, so a failed connect or request needs no check here.
struct HttpClose {
  decltype(&httpClose) close;
  void operator()(http_t* http) const { close(http); }
};
using Http = std::unique_ptr<http_t, HttpClose>;

struct IppDelete {
  decltype(&ippDelete) erase;
  void operator()(ipp_t* ipp) const { erase(ipp); }
};
using Ipp = std::unique_ptr<ipp_t, IppDelete>;

// A connection to the print service; null when none answers.
Http connect_service(const CupsCalls& cups) {
  // AF_UNSPEC allows IPv4 and IPv6 alike, and the 1 asks for a blocking connection, which the
  // calls made on it rely on.
  return Http(cups.http_connect(cups.server(), cups.ipp_port(), nullptr, AF_UNSPEC, cups.encryption(), 1,
                                kConnectTimeoutMs, nullptr),
              HttpClose{cups.http_close});
}

// Prefers libcups' own message and falls back to the standard text of the status code when that is
// null or empty. It describes the latest libcups operation on this thread, so call it before any
// clean-up that sends a request.
PrinterError last_error(const CupsCalls& cups) {
  const char* text = cups.last_error_string();
  const ipp_status_t status = cups.last_error();
  return PrinterError{text != nullptr && *text != '\0' ? text : cups.ipp_error_string(status),
                      static_cast<int>(status)};
}

// IPP's success codes are the lowest ones and end at this constant, so success with ignored
// attributes still passes while redirects and client or server errors count as failures.
bool failed(ipp_status_t status) { return status > IPP_STATUS_OK_EVENTS_COMPLETE; }

std::string printer_uri(const CupsCalls& cups, const std::string& name) {
  char uri[HTTP_MAX_URI];
  // Coding every part escapes characters that a URI cannot hold: a queue called "a&b c" must not
  // break the path. Port 0 leaves the port out; the request itself travels over the open
  // connection, not to this address.
  cups.http_assemble_uri(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                         name.c_str());
  return uri;
}

bool is_utf8(const std::string& text) {
  std::string round_trip;
  // ICU replaces malformed bytes with U+FFFD, so only well-formed text comes back byte for byte.
  icu::UnicodeString::fromUTF8(text).toUTF8String(round_trip);
  return round_trip == text;
}

icu::UnicodeString lower_name(const std::string& name) {
  // The root locale keeps the order the same for every user; Turkish rules, for one, would lower
  // "I" to a dotless letter.
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(name);
  s.toLower(icu::Locale::getRoot());
  return s;
}

// The destination's state: unavailable when missing, stopped or refusing jobs.
std::expected<bool, PrinterError> destination_accepts(const CupsCalls& cups, http_t* http, const std::string& name) {
  ipp_t* request = cups.ipp_new_request(IPP_OP_GET_PRINTER_ATTRIBUTES);
  cups.ipp_add_string(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri(cups, name).c_str());
  static const char* const kWanted[] = {"printer-state", "printer-is-accepting-jobs"};
  // The 2 is the length of kWanted and must change with it.
  cups.ipp_add_strings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, kWanted);
  // cupsDoRequest frees the request whatever the outcome, so only the response gets an owner;
  // freeing the request here too would be a double free.
  Ipp response(cups.do_request(http, request, "/"), IppDelete{cups.ipp_delete});
  const ipp_status_t status = cups.last_error();
  // Tested before the general failure check, since a deleted queue is an ordinary "no" and not an
  // error.
  if (status == IPP_STATUS_ERROR_NOT_FOUND) return false;
  if (!response || failed(status)) return std::unexpected(last_error(cups));
  ipp_attribute_t* state = cups.ipp_find_attribute(response.get(), "printer-state", IPP_TAG_ENUM);
  if (state != nullptr && cups.ipp_get_integer(state, 0) == IPP_PSTATE_STOPPED) return false;
  ipp_attribute_t* accepting = cups.ipp_find_attribute(response.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
  // A service that leaves the attribute out is taken to accept jobs; creating the job still
  // reports a refusal.
  return accepting == nullptr || cups.ipp_get_boolean(accepting, 0) != 0;
}

// The job's state, or none when the service does not tell it.
std::expected<ipp_jstate_t, PrinterError> job_state(const CupsCalls& cups, http_t* http, const std::string& name,
                                                    int job_id) {
  ipp_t* request = cups.ipp_new_request(IPP_OP_GET_JOB_ATTRIBUTES);
  cups.ipp_add_string(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri(cups, name).c_str());
  cups.ipp_add_integer(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id);
  cups.ipp_add_string(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-state");
  Ipp response(cups.do_request(http, request, "/"), IppDelete{cups.ipp_delete});
  if (!response || failed(cups.last_error())) return std::unexpected(last_error(cups));
  ipp_attribute_t* state = cups.ipp_find_attribute(response.get(), "job-state", IPP_TAG_ENUM);
  // Without a state the caller could not tell a finished job from a waiting one, so this is an
  // error and not a default value.
  if (state == nullptr) return std::unexpected(PrinterError{"the print service did not report the job's state"});
  return static_cast<ipp_jstate_t>(cups.ipp_get_integer(state, 0));
}

}  // namespace

void sort_printer_entries(std::vector<PrinterEntry>& entries) {
  // The default printer comes first, the others by lower-cased name: "Beta", "alpha" and the
  // default "office" become "office", "alpha", "Beta". Names that differ only in case keep their
  // incoming order because the sort is stable.
  std::stable_sort(entries.begin(), entries.end(), [](const PrinterEntry& a, const PrinterEntry& b) {
    if (a.is_default != b.is_default) return a.is_default;
    return lower_name(a.name).compareCodePointOrder(lower_name(b.name)) < 0;
  });
}

std::expected<std::vector<PrinterEntry>, PrinterError> list_printers() {
  auto loaded = cups_calls();
  if (!loaded) return std::unexpected(loaded.error());
  const CupsCalls& cups = **loaded;
  std::vector<PrinterEntry> entries;
  Http http = connect_service(cups);
  if (!http) return entries;  // no print service: no printers
  cups_dest_t* dests = nullptr;
  const int count = cups.get_dests(http.get(), &dests);
  const ipp_status_t status = cups.last_error();
  // A count of 0 is ambiguous, so the status decides. "Not found" is how the service says it has
  // no queues, and it falls through to an empty list.
  if (count == 0 && failed(status) && status != IPP_STATUS_ERROR_NOT_FOUND) {
    if (status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE) return entries;
    return std::unexpected(last_error(cups));
  }
  for (int i = 0; i < count; ++i) {
    // An instance is a saved set of options for a queue, so listing it would show the same printer
    // name twice.
    if (dests[i].instance != nullptr || dests[i].name == nullptr) continue;
    std::string name = dests[i].name;
    // Names that are not valid UTF-8 are left out, which also keeps the lower-casing in the sort
    // from working on replaced characters.
    if (!is_utf8(name)) continue;
    entries.push_back({std::move(name), dests[i].is_default != 0});
  }
  // The names were copied into the entries, so the array can go now.
  cups.free_dests(count, dests);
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
    // Half a millimetre of tolerance absorbs rounding: 209.6 x 297.3 is still A4. Width and height
    // are not swapped, so 297 x 210 becomes "Custom.297x210mm".
    if (std::fabs(width_mm - iso.w) <= 0.5 && std::fabs(height_mm - iso.h) <= 0.5) return iso.name;
  }
  auto length = [](double mm) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", mm);
    // The zeros go first and the point after them: "62.50" becomes "62.5" and "100.00" becomes
    // "100". The point stops the loop, so the zeros of a whole number survive.
    std::string s = text;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
  };
  return "Custom." + length(width_mm) + "x" + length(height_mm) + "mm";
}

std::expected<PrintStatus, PrinterError> print_pdf(const PdfPrintJob& job) {
  auto loaded = cups_calls();
  if (!loaded) return std::unexpected(loaded.error());
  const CupsCalls& cups = **loaded;
  Http http = connect_service(cups);
  if (!http) return PrintStatus::PrinterUnavailable;

  std::string name;
  {
    // A null name asks libcups for the default printer. The name is copied before the destination
    // is freed, because each later step uses it.
    cups_dest_t* dest = cups.get_named_dest(http.get(), job.printer.empty() ? nullptr : job.printer.c_str(), nullptr);
    if (dest == nullptr) return PrintStatus::PrinterUnavailable;
    name = dest->name;
    cups.free_dests(1, dest);
  }
  // Asked before a job exists, so a stopped printer does not leave one in its queue.
  auto accepts = destination_accepts(cups, http.get(), name);
  if (!accepts) return std::unexpected(accepts.error());
  if (!*accepts) return PrintStatus::PrinterUnavailable;

  cups_option_t* options = nullptr;
  // cupsAddOption returns the new count, which has to be passed on to the next call and to the
  // release.
  int option_count = cups.add_option("copies", std::to_string(job.copies).c_str(), 0, &options);
  if (!job.media.empty()) option_count = cups.add_option("media", job.media.c_str(), option_count, &options);
  const int job_id = cups.create_job(http.get(), name.c_str(), job.title.c_str(), option_count, options);
  cups.free_options(option_count, options);
  // Job ids start at 1; 0 means that none was created. The printer may have vanished or closed its
  // queue since the check above, and that is still "unavailable", not an error.
  if (job_id == 0) {
    const ipp_status_t status = cups.last_error();
    if (status == IPP_STATUS_ERROR_NOT_FOUND || status == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS) {
      return PrintStatus::PrinterUnavailable;
    }
    return std::unexpected(last_error(cups));
  }
  const char* title = job.title.empty() ? "document" : job.title.c_str();
  // The final 1 marks this as the job's last document, so the service need not wait for more. HTTP
  // "continue" means that it is ready for data.
  bool sent = cups.start_document(http.get(), name.c_str(), job_id, title, CUPS_FORMAT_PDF, 1) == HTTP_STATUS_CONTINUE;
  if (sent) sent = cups.write_request_data(http.get(), job.pdf.data(), job.pdf.size()) == HTTP_STATUS_CONTINUE;
  // Called even after a failed write, as it ends the request and collects the service's answer.
  const ipp_status_t finished = cups.finish_document(http.get(), name.c_str());
  if (!sent || failed(finished)) {
    // Taken before the cancel, whose own result would replace the last error.
    PrinterError error = last_error(cups);
    cups.cancel_job(http.get(), name.c_str(), job_id, 0);
    return std::unexpected(std::move(error));
  }

  // The clock starts once the document is sent, so a slow upload does not use up the timeout.
  const auto deadline = std::chrono::steady_clock::now() + job.timeout;
  while (true) {
    auto state = job_state(cups, http.get(), name, job_id);
    if (!state) return std::unexpected(state.error());
    switch (*state) {
      case IPP_JSTATE_COMPLETED: return PrintStatus::Succeeded;
      case IPP_JSTATE_CANCELED:
      case IPP_JSTATE_ABORTED: return PrintStatus::OtherError;
      case IPP_JSTATE_STOPPED:
        // A failed print leaves no job waiting in the queue.
        cups.cancel_job(http.get(), name.c_str(), job_id, 0);
        return PrintStatus::OtherError;
      // Pending, held and processing jobs keep the loop going.
      default: break;
    }
    // Checked after the state, so even a zero timeout gets one query and a job that has just
    // finished counts as done. The wait can overrun by about one poll: with 10 s and a 3 s poll,
    // the query near 12 s is the last.
    if (std::chrono::steady_clock::now() >= deadline) {
      cups.cancel_job(http.get(), name.c_str(), job_id, 0);
      return std::unexpected(PrinterError{"timed out"});
    }
    std::this_thread::sleep_for(job.poll);
  }
}

}  // namespace vx::platform
