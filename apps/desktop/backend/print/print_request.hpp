#pragma once
// A print request as print_run receives it: the page geometry in millimetres,
// the action (preview, print on a printer, save as a PDF file) and the
// reference of the printed document for the print log, with their JSON
// decoding and the JSON form of the answer. Plain value types.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "vx/db/print/print_log.hpp"

namespace vx::app {

struct PageGeometry {
  double width_mm = 0;
  std::optional<double> height_mm;  // none: the print page measures it
  double margin_top_mm = 0;
  double margin_right_mm = 0;
  double margin_bottom_mm = 0;
  double margin_left_mm = 0;
};

struct PrintAction {
  enum class Kind { Preview, Print, SavePdf };
  Kind kind = Kind::Preview;
  std::string printer;      // Print: empty for the default printer
  std::uint32_t copies = 1; // Print: as requested, brought into 1..99 later
  std::string name;         // SavePdf: the suggested file name
  std::string title;        // SavePdf: the save dialog's title, in the interface's language; may be empty
};

struct PrintDocRef {
  vx::db::PrintDocKind doc_kind = vx::db::PrintDocKind::Test;
  std::optional<std::string> doc_id;
  std::optional<std::string> doc_number;
  std::optional<std::string> patient_id;
  std::string language;
  std::string paper;
  bool is_copy = false;
  std::optional<std::string> details;
};

struct PrintRunResult {
  std::optional<std::string> pdf_base64;
  bool done = true;
  double height_mm = 0;
};

// Each decoder reads an object by key (unknown keys ignored) or, for the
// geometry and the document, an array of the values in member order; it
// fails with the reason the bridge names (a missing key, a wrong type, an
// unknown `kind` or `docKind`).
std::expected<PageGeometry, std::string> page_geometry_from_json(const nlohmann::json& j);
std::expected<PrintAction, std::string> print_action_from_json(const nlohmann::json& j);
std::expected<PrintDocRef, std::string> print_doc_ref_from_json(const nlohmann::json& j);

// The reason a document kind text is refused, naming the six kinds.
std::string unknown_doc_kind_reason(const std::string& text);

// Whether the engine can print this page: each side given from 1 to 1,000 mm,
// each margin from 0 to half the side it narrows (half the longest side when
// the height is measured). Outside it the page is not paper at all.
bool page_geometry_in_range(const PageGeometry& page);

// {pdfBase64, done, heightMm} in that order.
nlohmann::ordered_json print_run_result_to_json(const PrintRunResult& result);

}  // namespace vx::app
