/*
 * Builds the JSON diagnostic report and gathers log lines and crash note excerpts as lists of
 * strings. The report is assembled completely from the given facts, its string values are redacted
 * in one pass, and only then is it written out. Log lines are redacted as they are read and then
 * filtered more strictly by word. Log and note files that cannot be read or are not valid UTF-8
 * are skipped, so one bad file does not lose the rest.
 */
#include "vx/diag/report.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "crash_internal.hpp"
#include "vx/core/optional_json.hpp"
#include "vx/core/utf8.hpp"
#include "vx/diag/log.hpp"
#include "vx/diag/redact.hpp"

namespace vx::diag {
namespace {

// nlohmann::json keeps object members in a std::map, whose std::string keys
// compare as unsigned bytes: exactly the byte order the document requires.
using Json = nlohmann::json;

using vx::core::or_null;

// Walks arrays and objects recursively and replaces strings in place. Iterating an object yields
// its values, so keys stay as they are, as do numbers, booleans and nulls.
void redact_strings(Json& node) {
  if (node.is_string()) {
    node = redact_log_text(node.get_ref<const std::string&>());
  } else if (node.is_structured()) {
    for (Json& child : node) redact_strings(child);
  }
}

// A single invalid byte rejects the whole file, and both callers then move on to the next one.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
  auto text = detail::read_whole_file(path);
  if (!text || !vx::core::is_valid_utf8(*text)) return std::nullopt;
  return text;
}

// The token must be the timestamp and nothing else; one with a trailing comma fails on length.
bool matches_log_timestamp(std::string_view token) {
  static constexpr std::string_view kTemplate = "dddd-dd-ddTdd:dd:dd.dddZ";
  if (token.size() != kTemplate.size()) return false;
  for (std::size_t i = 0; i < token.size(); ++i) {
    const bool digit = token[i] >= '0' && token[i] <= '9';
    if (kTemplate[i] == 'd' ? !digit : token[i] != kTemplate[i]) return false;
  }
  return true;
}

bool is_capital(char c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

// Returns an empty string when the report cannot be built, so callers must check for that before
// using the result.
std::string build_diagnostic_report_json(const DiagnosticFacts& facts) {
  try {
    Json facts_json = Json::object();
    facts_json["app_version"] = facts.app_version;
    if (facts.backup) {
      // nlohmann turns a braced list of pairs into an object when each pair starts with a string.
      // Absent values are written as null, so the keys are present either way.
      facts_json["backup"] = Json{{"last_error_code", or_null<Json>(facts.backup->last_error_code)},
                                  {"last_success_at_ms", or_null<Json>(facts.backup->last_success_at_ms)}};
    } else {
      facts_json["backup"] = nullptr;
    }
    Json counts = Json::object();
    for (const auto& [name, count] : facts.counts) counts[name] = count;
    facts_json["counts"] = std::move(counts);
    facts_json["db_size_mb"] = facts.db_size_mb;
    facts_json["device_id"] = facts.device_id;
    facts_json["last_migration_failure"] = or_null<Json>(facts.last_migration_failure);
    facts_json["org_id"] = or_null<Json>(facts.org_id);
    facts_json["os"] = facts.os;
    facts_json["pending_update"] = or_null<Json>(facts.pending_update);
    facts_json["ram_mb"] = or_null<Json>(facts.ram_mb);
    facts_json["schema_version"] = facts.schema_version;
    if (facts.sync) {
      const SyncFacts& s = *facts.sync;
      facts_json["sync"] = Json{{"last_error_code", or_null<Json>(s.last_error_code)},
                                {"last_run_at_ms", or_null<Json>(s.last_run_at_ms)},
                                {"last_status", or_null<Json>(s.last_status)},
                                {"online", s.online},
                                {"quarantined_batches", s.quarantined_batches}};
    } else {
      facts_json["sync"] = nullptr;
    }
    facts_json["webview"] = or_null<Json>(facts.webview);

    Json doc = Json::object();
    if (facts.crash) {
      doc["crash"] = Json{{"atMs", facts.crash->at_ms},
                          {"file", facts.crash->file},
                          {"location", facts.crash->location},
                          {"message", facts.crash->message}};
    } else {
      doc["crash"] = nullptr;
    }
    // Starting from an explicit array makes an empty list come out as [] rather than null.
    doc["crash_notes"] = Json::array();
    for (const auto& note : facts.crash_notes) doc["crash_notes"].push_back(note);
    doc["facts"] = std::move(facts_json);
    doc["format"] = facts.format;
    doc["generated_at"] = facts.generated_at;
    doc["log_tail"] = Json::array();
    for (const auto& line : facts.log_tail) doc["log_tail"].push_back(line);

    // Must run after the last member is set and before the dump, so that strings added above are
    // covered. A crash note is one string here, so the length limit applies to the note as a
    // whole, not to each of its lines.
    redact_strings(doc);
    // Member names are not redacted; a counter name that is not UTF-8 makes
    // the dump throw, which is the "cannot be written" case.
    return doc.dump(2);
  } catch (const std::exception&) {
    return {};
  }
}

std::vector<std::string> read_log_tail(const std::filesystem::path& logs_dir) {
  std::vector<std::string> lines;
  // The highest generation is the oldest file and 0 the current one, so counting down yields lines
  // from oldest to newest. A missing generation is passed over.
  for (int generation = kLogOldGenerations; generation >= 0; --generation) {
    const auto text = read_utf8_file(rotated_log_name(logs_dir, generation));
    if (!text) continue;
    for (std::string_view line : detail::split_lines(*text)) lines.push_back(redact_log_text(line));
  }
  // The comparison keeps the unsigned subtraction from wrapping when there are fewer lines than
  // the limit. With a limit of 200, 250 lines would give a skip of 50.
  const std::size_t skip = lines.size() > kLogTailLines ? lines.size() - kLogTailLines : 0;
  std::vector<std::string> tail;
  tail.reserve(lines.size() - skip);
  // Filtering comes after redaction; the marks "#" and "<email>" hold no capitals and so pass
  // through it.
  for (std::size_t i = skip; i < lines.size(); ++i) tail.push_back(filter_log_tail(redact_log_text(lines[i])));
  return tail;
}

// Replaces words containing capitals, which may be names, with "*": "WARN  app Opened file for
// Anna" becomes "WARN  app * file for *".
std::string filter_log_tail(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  std::size_t start = 0;
  while (true) {
    const std::size_t space = line.find(' ', start);
    const std::string_view token = line.substr(start, space == std::string_view::npos ? line.npos : space - start);
    // UUIDs and timestamps need their own tests because they can hold capitals, such as the T and
    // Z of a time. The limit of five letters lets the level ERROR through. An empty token is kept,
    // which preserves the double space after a padded level name.
    const bool keep = (token.size() == 36 && is_uuid_at(token, 0)) || matches_log_timestamp(token) ||
                      (token.size() < 6 && std::all_of(token.begin(), token.end(), is_capital)) ||
                      std::none_of(token.begin(), token.end(), is_capital);
    out.append(keep ? token : std::string_view("*"));
    if (space == std::string_view::npos) break;
    out.push_back(' ');
    start = space + 1;
  }
  return out;
}

std::vector<std::string> crash_note_excerpts(const std::filesystem::path& logs_dir) {
  std::error_code ec;
  std::filesystem::directory_iterator it(logs_dir / kCrashFolderName, ec);
  // A crash folder that does not exist or cannot be opened counts as having no notes.
  if (ec) return {};
  std::vector<std::filesystem::path> entries;
  // Advancing with an error code avoids an exception; if reading the folder fails midway, the
  // entries found so far are still used.
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    // A separate error code keeps a failed type query on one entry from ending the walk. Such an
    // entry is listed and left for the read below to accept or skip.
    std::error_code type_ec;
    if (it->is_directory(type_ec)) continue;
    entries.push_back(it->path());
  }
  // Listed in name order (the order of the notes' times) so the report is the
  // same on every file system.
  std::sort(entries.begin(), entries.end());
  std::vector<std::string> excerpts;
  for (const auto& path : entries) {
    const auto text = read_utf8_file(path);
    if (!text) continue;
    const auto lines = detail::split_lines(*text);
    std::string excerpt;
    const std::size_t n = std::min(lines.size(), kCrashExcerptLines);
    for (std::size_t i = 0; i < n; ++i) {
      // The line break goes between lines only, so an excerpt does not end with an added one.
      if (i > 0) excerpt.push_back('\n');
      excerpt.append(lines[i]);
    }
    excerpts.push_back(std::move(excerpt));
  }
  return excerpts;
}

}  // namespace vx::diag
