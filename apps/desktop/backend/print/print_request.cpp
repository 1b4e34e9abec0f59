/*
 * Decodes JSON into the print value types and encodes the result of a run. Geometry and document
 * are read through RecordReader, while the number and text helpers turn a missing or mistyped
 * member into an error text. Each decoder stops at the first bad member, so the order of the reads
 * decides which reason is returned. Decoding checks presence and type only; the millimetre limits
 * are a separate step, page_geometry_in_range, which the decoder does not call.
 */
#include "print/print_request.hpp"

#include <array>
#include <string_view>
#include <vector>

#include "app/optional_json.hpp"
#include "dispatch/dispatcher.hpp"
#include "app/value_text.hpp"

namespace vx::app {

namespace {

using nlohmann::json;

// The members of a record, read from an object by name or from an array by
// position.
class RecordReader {
 public:
  // Keeps a reference to `j`, and find returns pointers into it, so the JSON must outlive both.
  // The order of `members` is the array layout: moving a name changes which element it reads.
  RecordReader(const json& j, std::initializer_list<std::string_view> members) : j_(j), members_(members) {}
  bool shape_ok() const { return j_.is_object() || j_.is_array(); }
  // The member's value, or null when it is missing.
  const json* find(const char* member) const {
    if (j_.is_object()) {
      auto it = j_.find(member);
      return it == j_.end() ? nullptr : &*it;
    }
    std::size_t index = 0;
    for (std::string_view m : members_) {
      if (m == member) break;
      ++index;
    }
    // An array shorter than the member list counts as missing its last members, and extra elements
    // are ignored. The size check is needed because operator[] on a const array does not check its
    // index.
    return index < j_.size() ? &j_[index] : nullptr;
  }

 private:
  const json& j_;
  std::vector<std::string_view> members_;
};

std::string missing(const char* member) { return std::string("missing field `") + member + "`"; }

std::string wrong_type(const json& value, const char* expected) {
  return "invalid type: " + shown_typed_value(value) + ", expected " + expected;
}

std::expected<double, std::string> number(const RecordReader& r, const char* member) {
  const json* v = r.find(member);
  if (v == nullptr) return std::unexpected(missing(member));
  // Whole numbers pass too, so 210 is read as 210.0. A null is present but no number, so it gives
  // the type error and not the missing one.
  if (!v->is_number()) return std::unexpected(wrong_type(*v, "f64"));
  return v->get<double>();
}

std::expected<std::string, std::string> text(const RecordReader& r, const char* member) {
  const json* v = r.find(member);
  if (v == nullptr) return std::unexpected(missing(member));
  if (!v->is_string()) return std::unexpected(wrong_type(*v, "a string"));
  return v->get<std::string>();
}

}  // namespace

// The kinds are spelled out in the text, so a change to the accepted kinds has to be made here as
// well.
std::string unknown_doc_kind_reason(const std::string& text) {
  return "unknown variant `" + text + "`, expected one of `invoice`, `receipt`, `statement`, `plan`, `card`, `test`";
}

std::expected<PageGeometry, std::string> page_geometry_from_json(const json& j) {
  RecordReader r(j, {"widthMm", "heightMm", "marginTopMm", "marginRightMm", "marginBottomMm", "marginLeftMm"});
  if (!r.shape_ok()) return std::unexpected(wrong_type(j, "struct PageGeometry"));
  PageGeometry g;
  auto width = number(r, "widthMm");
  if (!width) return std::unexpected(width.error());
  g.width_mm = *width;
  // Missing and null both leave the height unset. The array form needs the null to keep the
  // margins in place, as in [80, null, 5, 5, 5, 5].
  if (const json* h = r.find("heightMm"); h != nullptr && !h->is_null()) {
    if (!h->is_number()) return std::unexpected(wrong_type(*h, "f64"));
    g.height_mm = h->get<double>();
  }
  // Pairs each JSON name with the field it fills, so that one loop reads and checks the four
  // required margins.
  struct Margin {
    const char* member;
    double PageGeometry::*field;
  };
  for (const Margin& m : {Margin{"marginTopMm", &PageGeometry::margin_top_mm},
                          Margin{"marginRightMm", &PageGeometry::margin_right_mm},
                          Margin{"marginBottomMm", &PageGeometry::margin_bottom_mm},
                          Margin{"marginLeftMm", &PageGeometry::margin_left_mm}}) {
    auto v = number(r, m.member);
    if (!v) return std::unexpected(v.error());
    g.*m.field = *v;
  }
  return g;
}

bool page_geometry_in_range(const PageGeometry& page) {
  constexpr double kMinSideMm = 1;
  constexpr double kMaxSideMm = 1000;
  // Written so that a NaN fails every comparison and is refused.
  const auto side_ok = [](double mm) { return mm >= kMinSideMm && mm <= kMaxSideMm; };
  // On a side of 210 mm a margin may be up to 105 mm; a negative one is refused.
  const auto margin_ok = [](double mm, double side) { return mm >= 0 && mm <= side / 2; };
  if (!side_ok(page.width_mm)) return false;
  if (page.height_mm && !side_ok(*page.height_mm)) return false;
  // Without a given height the vertical margins are measured against 1000 mm, so each may be up to
  // 500 mm.
  const double height = page.height_mm.value_or(kMaxSideMm);
  return margin_ok(page.margin_left_mm, page.width_mm) && margin_ok(page.margin_right_mm, page.width_mm) &&
         margin_ok(page.margin_top_mm, height) && margin_ok(page.margin_bottom_mm, height);
}

// Only the object form is accepted, because `kind` has to be found by name before it is known
// which other members apply. Members of another kind are ignored: a preview that carries `copies`
// decodes without looking at it.
std::expected<PrintAction, std::string> print_action_from_json(const json& j) {
  if (!j.is_object()) return std::unexpected(wrong_type(j, "internally tagged enum PrintAction"));
  auto tag = j.find("kind");
  if (tag == j.end()) return std::unexpected(missing("kind"));
  if (!tag->is_string()) return std::unexpected(wrong_type(*tag, "a string"));
  const std::string kind = tag->get<std::string>();
  // The member list may stay empty, since it serves only arrays and `j` is known to be an object
  // here.
  RecordReader r(j, {});
  PrintAction action;
  if (kind == "preview") {
    action.kind = PrintAction::Kind::Preview;
  } else if (kind == "print") {
    action.kind = PrintAction::Kind::Print;
    // The printer must be present even when it is meant to be the default one, which is given as
    // an empty text.
    auto printer = text(r, "printer");
    if (!printer) return std::unexpected(printer.error());
    action.printer = std::move(*printer);
    auto copies = j.find("copies");
    if (copies == j.end()) return std::unexpected(missing("copies"));
    if (auto refusal = number_arg_refusal<std::uint32_t>(*copies)) return std::unexpected(*refusal);
    // Needed before the conversion below, as get would cut a fraction off silently and turn 2.5
    // into 2.
    if (!copies->is_number_integer()) return std::unexpected(wrong_type(*copies, "u32"));
    action.copies = copies->get<std::uint32_t>();
  } else if (kind == "savePdf") {
    action.kind = PrintAction::Kind::SavePdf;
    auto name = text(r, "name");
    if (!name) return std::unexpected(name.error());
    action.name = std::move(*name);
    // A missing or null title leaves the empty text; any other value that is not a string is
    // refused.
    if (const json* title = r.find("title"); title != nullptr && !title->is_null()) {
      if (!title->is_string()) return std::unexpected(wrong_type(*title, "a string"));
      action.title = title->get<std::string>();
    }
  } else {
    return std::unexpected("unknown variant `" + kind + "`, expected one of `preview`, `print`, `savePdf`");
  }
  return action;
}

std::expected<PrintDocRef, std::string> print_doc_ref_from_json(const json& j) {
  RecordReader r(j, {"docKind", "docId", "docNumber", "patientId", "language", "paper", "isCopy", "details"});
  if (!r.shape_ok()) return std::unexpected(wrong_type(j, "struct PrintDocRef"));
  PrintDocRef doc;
  auto kind = text(r, "docKind");
  if (!kind) return std::unexpected(kind.error());
  // The text must name a known kind. An unknown one is refused rather than left at the field's
  // default, Test, which would record the wrong kind.
  auto parsed = vx::db::print_doc_kind_from_text(*kind);
  if (!parsed) return std::unexpected(unknown_doc_kind_reason(*kind));
  doc.doc_kind = *parsed;
  struct Optional {
    const char* member;
    std::optional<std::string> PrintDocRef::*field;
  };
  // These members are read together although `details` comes last in the array form. Positions
  // follow the reader's member list, not the order of the reads.
  for (const Optional& o : {Optional{"docId", &PrintDocRef::doc_id}, Optional{"docNumber", &PrintDocRef::doc_number},
                            Optional{"patientId", &PrintDocRef::patient_id},
                            Optional{"details", &PrintDocRef::details}}) {
    // find gives a null pointer for a missing member, which is passed on as it is; the lambda
    // supplies the reason for a value of the wrong type.
    auto v = optional_json::read_text(r.find(o.member), [](const json& wrong) { return wrong_type(wrong, "a string"); });
    if (!v) return std::unexpected(v.error());
    doc.*o.field = std::move(*v);
  }
  auto language = text(r, "language");
  if (!language) return std::unexpected(language.error());
  doc.language = std::move(*language);
  auto paper = text(r, "paper");
  if (!paper) return std::unexpected(paper.error());
  doc.paper = std::move(*paper);
  // Required, with no fallback to the field's default of false: a request that leaves it out is
  // refused.
  const json* copy = r.find("isCopy");
  if (copy == nullptr) return std::unexpected(missing("isCopy"));
  if (!copy->is_boolean()) return std::unexpected(wrong_type(*copy, "a boolean"));
  doc.is_copy = copy->get<bool>();
  return doc;
}

nlohmann::ordered_json print_run_result_to_json(const PrintRunResult& result) {
  // ordered_json keeps the order of insertion, while plain json would sort the keys and put `done`
  // first.
  nlohmann::ordered_json out;
  // Without a PDF the key is still written, with null as its value, so the answer has the same
  // three keys for every action.
  out["pdfBase64"] = result.pdf_base64 ? nlohmann::ordered_json(*result.pdf_base64) : nlohmann::ordered_json(nullptr);
  out["done"] = result.done;
  out["heightMm"] = result.height_mm;
  return out;
}

}  // namespace vx::app
