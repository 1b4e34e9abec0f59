// Printers, the print run and its pages, print settings, preferences and logo.

#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/groups.hpp"
#include "commands/print/print_group.hpp"
#include "dispatch/gate.hpp"
#include "app/value_text.hpp"
#include "print/pdf_output.hpp"
#include "print/print_engine.hpp"
#include "print/print_request.hpp"
#include "vx/db/print/print_log.hpp"
#include "vx/db/print/print_prefs.hpp"
#include "vx/platform/printers.hpp"

namespace vx::app {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The limits of a printer calibration.
constexpr double kMaxOffsetMm = 20.0;
// Both bounds are allowed values: print_printer_adjust_set refuses 49 and 151 but takes 50 and
// 150. A scale of 100 with zero offsets counts as no calibration.
constexpr std::uint32_t kMinScalePct = 50;
constexpr std::uint32_t kMaxScalePct = 150;

// Gives a refusal made in these handlers the same shape as a validation error of the store.
AppError validation(std::string_view code) { return AppError(vx::db::DbError::validation(code)); }

// The top-level argument under which the body repeats a key, or empty when
// it repeats none (a body that is no JSON object was refused by the bridge).
std::string argument_with_repeat(const std::string& body) {
  // One list of keys for each object still open, innermost last. A key is compared only with those
  // of its own object, so the same name in two sibling objects is no repeat.
  std::vector<std::vector<std::string>> open;
  std::string top_key;
  std::string repeated_under;
  // Repeats have to be caught while parsing, since the finished object holds one value per key and
  // no longer shows them.
  auto watch = [&](int depth, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start: open.emplace_back(); break;
      case json::parse_event_t::object_end:
        if (!open.empty()) open.pop_back();
        break;
      case json::parse_event_t::key:
        if (!open.empty() && parsed.is_string()) {
          const std::string key = parsed.get<std::string>();
          // Keys of the outermost object arrive at depth 1, so top_key names the argument the
          // parser is currently inside.
          if (depth == 1) top_key = key;
          for (const std::string& k : open.back()) {
            // The first repeat found wins. In {"page":{"a":1,"a":2}} the second "a" comes at depth
            // 2 and matches the first, so the result is "page"; in {"html":"x","html":"y"} the
            // repeated key is itself the argument, so the result is "html".
            if (k == key && repeated_under.empty()) repeated_under = depth == 1 ? key : top_key;
          }
          open.back().push_back(key);
        }
        break;
      default: break;
    }
    // True lets the parser keep each value. The tree is not used afterwards; only what the
    // callback noted counts.
    return true;
  };
  // The last argument turns exceptions off, so malformed text gives a discarded value instead of a
  // throw.
  const json parsed = json::parse(body, watch, false);
  (void)parsed;
  return repeated_under;
}

// True means the call has already been answered, so the caller must return at once. It has to run
// before answer_gated, which takes call.reply away. An empty body has no text to scan and counts
// as free of repeats.
bool refuse_repeats(Invocation& call) {
  if (call.body.empty()) return false;
  const std::string key = argument_with_repeat(call.body);
  if (key.empty()) return false;
  call.reply.reject_bridge(invalid_args_text(call.command, key, "a key is given twice"));
  return true;
}

// May be null, which each caller tests. The shared pointer keeps the engine alive while the caller
// uses it.
std::shared_ptr<PrintEngine> engine_of(App& app) { return app.try_state<PrintEngine>(); }

// Goes through the text form, so the key order written by the store's serialiser is kept in the
// answer.
ordered_json prefs_to_json(const vx::db::PrintPrefs& prefs) {
  return ordered_json::parse(vx::db::print_prefs_to_json_text(prefs));
}

// Records a print or a saved PDF: the log row in its own transaction, then
// the kind's last choice in the device's preferences.
std::expected<void, AppError> record_print(Gated& g, const PrintDocRef& doc, const PrintAction& action) {
  // Separates a print from a saved PDF for the rest of the method. Previews do not get here,
  // because print_run records only the other kinds.
  const bool to_printer = action.kind == PrintAction::Kind::Print;
  vx::db::PrintLogEntry entry;
  entry.doc_kind = doc.doc_kind;
  entry.doc_id = doc.doc_id;
  entry.doc_number = doc.doc_number;
  entry.patient_id = doc.patient_id;
  entry.details = doc.details;
  entry.language = doc.language;
  entry.paper = doc.paper;
  entry.output_pdf = !to_printer;
  if (to_printer) entry.printer = action.printer;
  // A saved PDF counts as one copy whatever the action says; a print's count goes through the
  // clamp.
  entry.copies = vx::db::clamp_print_copies(to_printer ? action.copies : 1);
  entry.is_copy = doc.is_copy;
  auto logged = vx::db::with_write_tx(g.db, vx::db::Actor{g.user.id, vx::db::WriteSource::Ui},
                                      [&](vx::db::WriteTx& tx) { return vx::db::insert_print_log(tx, entry); });
  // A failed log entry ends here with the preferences untouched. The reverse does not hold: the
  // log row has its own transaction, so an error further down leaves it in place.
  VX_APP_CHECK(logged);

  // Held over load, change and save together. Otherwise two edits could start from the same
  // preferences and the later save would drop the earlier change; print_printer_adjust_set takes
  // the same mutex.
  std::lock_guard edit(vx::db::print_prefs_edit_mutex());
  auto prefs = vx::db::load_print_prefs(g.db);
  VX_APP_CHECK(prefs);
  // A reference into *prefs, so the assignments below are part of what gets saved. The first print
  // of a kind creates its entry.
  vx::db::LastPrint& last = prefs->last[std::string(vx::db::print_doc_kind_text(doc.doc_kind))];
  last.paper = doc.paper;
  // Saving a PDF updates the remembered paper but leaves the printer of the last real print.
  if (to_printer) last.printer = action.printer;
  VX_APP_TRY(vx::db::save_print_prefs(g.db, *prefs));
  return {};
}

void printers_list(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [](Gated&) -> std::expected<ordered_json, AppError> {
    auto printers = vx::platform::list_printers();
    if (!printers) {
      return std::unexpected(AppError::internal(
          "printing: " + platform_error_text(printers.error().text, static_cast<std::uint32_t>(printers.error().code))));
    }
    ordered_json out = ordered_json::array();
    for (const auto& p : *printers) out.push_back(ordered_json{{"name", p.name}, {"isDefault", p.is_default}});
    return out;
  });
}

// Refusals come in a fixed order: the shape of the arguments, then repeated keys, then the values
// inside the gate, and last a missing engine.
void print_run(App& app, Invocation& call) {
  auto html = read_arg<std::string>(call, "html");
  if (!html) return;
  struct Arg {
    const char* key;
    const json* value;
  };
  // All three keys are looked up before any is decoded, so a missing doc is reported ahead of a
  // malformed page. The entries point into call.args and are used by position below: 0 is page, 1
  // is action, 2 is doc.
  std::vector<Arg> args;
  for (const char* key : {"page", "action", "doc"}) {
    auto it = call.args.find(key);
    if (it == call.args.end()) return call.reply.reject_bridge(missing_key_text(call.command, key));
    args.push_back({key, &*it});
  }
  auto page = page_geometry_from_json(*args[0].value);
  if (!page) return call.reply.reject_bridge(invalid_args_text(call.command, "page", page.error()));
  auto action = print_action_from_json(*args[1].value);
  if (!action) return call.reply.reject_bridge(invalid_args_text(call.command, "action", action.error()));
  auto doc = print_doc_ref_from_json(*args[2].value);
  if (!doc) return call.reply.reject_bridge(invalid_args_text(call.command, "doc", doc.error()));
  if (refuse_repeats(call)) return;

  // The lambda owns its inputs except app, which it holds by reference, so app has to outlive the
  // gated work.
  answer_gated(app, std::move(call.reply),
               [&app, html = std::move(*html), page = *page, action = std::move(*action),
                doc = std::move(*doc)](Gated& g) -> std::expected<ordered_json, AppError> {
                 // A preview leaves no log row, so its language and paper name are not checked.
                 const bool logged = action.kind != PrintAction::Kind::Preview;
                 // What the log would refuse is refused before anything is
                 // printed or saved.
                 if (logged && !vx::db::is_print_language(doc.language)) {
                   return std::unexpected(validation("invalid_language"));
                 }
                 if (logged && !vx::db::is_print_paper(doc.paper)) return std::unexpected(validation("invalid_paper"));
                 // Applies to previews too, and shares its code with the paper name check above.
                 if (!page_geometry_in_range(page)) return std::unexpected(validation("invalid_paper"));
                 auto engine = engine_of(app);
                 if (!engine) return std::unexpected(AppError::internal("print engine"));
                 auto result = engine->run(app, html, page, action);
                 if (!result) return std::unexpected(std::move(result.error()));
                 // A run can end without an error and still not be done; nothing is recorded then,
                 // and the caller gets the result as it is.
                 if (logged && result->done) {
                   // By this point the output has been made, so an error from here concerns only
                   // the record of it.
                   if (auto recorded = record_print(g, doc, action); !recorded) {
                     return std::unexpected(std::move(recorded.error()));
                   }
                 }
                 return print_run_result_to_json(*result);
               });
}

// Answers through call.reply itself instead of answer_gated, so there is no Gated with a user or
// database at hand here.
void print_job_html(App& app, Invocation& call) {
  auto job = read_arg<std::string>(call, "job");
  if (!job) return;
  auto engine = engine_of(app);
  if (!engine) return call.reply.reject(AppError::internal("print engine"));
  auto html = engine->job_html(*job);
  if (!html) return call.reply.reject(std::move(html.error()));
  call.reply.resolve(ordered_json(std::move(*html)));
}

void print_job_ready(App& app, Invocation& call) {
  auto job = read_arg<std::string>(call, "job");
  if (!job) return;
  auto height = read_arg<double>(call, "heightMm");
  if (!height) return;
  auto engine = engine_of(app);
  if (!engine) return call.reply.reject(AppError::internal("print engine"));
  // Nothing that job_ready might report is used, so the answer is null whenever there is an
  // engine.
  engine->job_ready(*job, *height);
  call.reply.resolve(nullptr);
}

// Looks up the log rows of one document by kind and id. Prints and saved PDFs both add rows
// through record_print; previews add none.
void print_times(App& app, Invocation& call) {
  auto kind_text = read_arg<std::string>(call, "docKind");
  if (!kind_text) return;
  auto kind = vx::db::print_doc_kind_from_text(*kind_text);
  if (!kind) return call.reply.reject_bridge(invalid_args_text(call.command, "docKind", unknown_doc_kind_reason(*kind_text)));
  auto doc_id = read_arg<std::string>(call, "docId");
  if (!doc_id) return;
  answer_gated(app, std::move(call.reply),
               [kind = *kind, doc_id = std::move(*doc_id)](Gated& g) -> std::expected<ordered_json, AppError> {
                 auto conn = g.db.lock_reader();
                 auto count = vx::db::count_print_log(*conn, kind, doc_id);
                 VX_APP_CHECK(count);
                 return ordered_json(*count);
               });
}

// Does without the edit mutex, as nothing loaded here is written back.
void print_prefs_get(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [](Gated& g) -> std::expected<ordered_json, AppError> {
    auto prefs = vx::db::load_print_prefs(g.db);
    VX_APP_CHECK(prefs);
    return prefs_to_json(*prefs);
  });
}

// The calibration of an object by name or of an array of the three values.
std::expected<vx::db::PrinterAdjust, std::string> printer_adjust_from_json(const json& j) {
  // The order is also the array form's layout: [1.5, 0, 98] reads as offsetTopMm 1.5, offsetSideMm
  // 0 and scalePct 98.
  static constexpr const char* kMembers[] = {"offsetTopMm", "offsetSideMm", "scalePct"};
  if (!j.is_object() && !j.is_array()) return std::unexpected("invalid type: " + shown_value(j) + ", expected struct PrinterAdjust");
  // Gives null for an absent value in either form, so both share the missing field messages.
  // Further keys or array elements are not looked at.
  auto member = [&](int i) -> const json* {
    if (j.is_object()) {
      auto it = j.find(kMembers[i]);
      return it == j.end() ? nullptr : &*it;
    }
    return static_cast<std::size_t>(i) < j.size() ? &j[static_cast<std::size_t>(i)] : nullptr;
  };
  vx::db::PrinterAdjust adjust;
  // Must stay in the order of the first two names in kMembers, since one index serves both.
  double* offsets[] = {&adjust.offset_top_mm, &adjust.offset_side_mm};
  for (int i = 0; i < 2; ++i) {
    const json* v = member(i);
    if (v == nullptr) return std::unexpected(std::string("missing field `") + kMembers[i] + "`");
    // Whole numbers pass as well: 2 is read as 2.0.
    if (!v->is_number()) return std::unexpected("invalid type: " + v->dump() + ", expected f64");
    *offsets[i] = v->get<double>();
  }
  const json* scale = member(2);
  if (scale == nullptr) return std::unexpected(std::string("missing field `scalePct`"));
  if (auto refusal = number_arg_refusal<std::uint32_t>(*scale)) return std::unexpected(*refusal);
  // The parser holds 98.5, and 98.0 too, as floating point, so neither gets past this point and
  // the conversion below sees only integers. The range of 50 to 150 is left to
  // print_printer_adjust_set.
  if (!scale->is_number_integer()) return std::unexpected("invalid type: " + scale->dump() + ", expected u32");
  adjust.scale_pct = scale->get<std::uint32_t>();
  return adjust;
}

void print_printer_adjust_set(App& app, Invocation& call) {
  auto printer = read_arg<std::string>(call, "printer");
  if (!printer) return;
  auto it = call.args.find("adjust");
  if (it == call.args.end()) return call.reply.reject_bridge(missing_key_text(call.command, "adjust"));
  auto adjust = printer_adjust_from_json(*it);
  if (!adjust) return call.reply.reject_bridge(invalid_args_text(call.command, "adjust", adjust.error()));
  if (refuse_repeats(call)) return;
  answer_gated(app, std::move(call.reply),
               [printer = std::move(*printer), adjust = *adjust](Gated& g) -> std::expected<ordered_json, AppError> {
                 // The absolute value applies the limit in both directions, bounds included: 20
                 // and -20 pass, 20.5 and -20.5 are refused.
                 if (std::fabs(adjust.offset_top_mm) > kMaxOffsetMm || std::fabs(adjust.offset_side_mm) > kMaxOffsetMm ||
                     adjust.scale_pct < kMinScalePct || adjust.scale_pct > kMaxScalePct) {
                   return std::unexpected(validation("invalid_printer_adjust"));
                 }
                 // Taken before the load, so that record_print cannot save between this load and
                 // the save below.
                 std::lock_guard edit(vx::db::print_prefs_edit_mutex());
                 auto prefs = vx::db::load_print_prefs(g.db);
                 VX_APP_CHECK(prefs);
                 // -0.0 == 0.0, so a negative zero counts as no offset.
                 if (adjust.offset_top_mm == 0 && adjust.offset_side_mm == 0 && adjust.scale_pct == 100) {
                   // No calibration is stored as no entry, so setting 0, 0 and 100 removes the
                   // printer's earlier values.
                   prefs->printers.erase(printer);
                 } else {
                   prefs->printers[printer] = adjust;
                 }
                 VX_APP_TRY(vx::db::save_print_prefs(g.db, *prefs));
                 return ordered_json(nullptr);
               });
}

}  // namespace

// The two job commands are Immediate and answer directly; those that go through answer_gated are
// Async.
std::vector<CommandEntry> print_commands() {
  std::vector<CommandEntry> table = {
      {"printers_list", CommandMode::Async, printers_list},
      {"print_run", CommandMode::Async, print_run},
      {"print_job_html", CommandMode::Immediate, print_job_html},
      {"print_job_ready", CommandMode::Immediate, print_job_ready},
      {"print_times", CommandMode::Async, print_times},
      {"print_prefs_get", CommandMode::Async, print_prefs_get},
      {"print_printer_adjust_set", CommandMode::Async, print_printer_adjust_set},
  };
  // Tables kept in other sources are appended here; a further one would be another element in the
  // braces.
  for (std::vector<CommandEntry> part : {print_settings_commands()}) table.insert(table.end(), part.begin(), part.end());
  return table;
}

}  // namespace vx::app
