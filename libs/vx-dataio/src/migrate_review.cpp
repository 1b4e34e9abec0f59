/*
 * Answers questions about an analysed session without changing it: what happens to a row, what the
 * import would do in total, and which rows a page shows. The action of a row is worked out afresh
 * from its errors, the override and the default, and counts, issues and filters all go through
 * that one decision, so they agree with each other. The summary also decides whether the import is
 * blocked.
 */
#include "vx/dataio/migrate_review.hpp"

#include <algorithm>
#include <set>

#include "vx/db/patients/patient_loading.hpp"
#include "vx/dataio/dates.hpp"

namespace vx::dataio {

namespace {

// One-based, as a spreadsheet shows it; overrides are keyed by this number, not by the index into
// the session's rows.
std::uint64_t row_number(const RowAnalysis& row) { return row.sheet_row_index + 1; }

constexpr std::string_view kMergeDifference = "differs_from_file";

// The analysis adds the difference warnings to a row matched with a stored patient before its
// action is settled, so they are hidden here unless the row is merged.
bool holds_for(const RowIssue& issue, ImportAction action) {
  return action == ImportAction::Merge || issue.code != kMergeDifference;
}

bool has_warning(const RowAnalysis& row, ImportAction action) {
  return std::any_of(row.issues.begin(), row.issues.end(),
                     [&](const RowIssue& i) { return !i.error && holds_for(i, action); });
}

bool keeps_old_numbers(const MigrationSession& s) { return s.mapping && s.mapping->keep_old_numbers; }

std::int64_t highest_existing(const std::set<std::int64_t>& numbers) { return numbers.empty() ? 0 : *numbers.rbegin(); }

// The name shown for a row: its Arabic name, else its English name, else the
// first two non-empty cells of its sheet row.
std::string shown_name(const MigrationSession& session, const RowAnalysis& row) {
  if (row.parsed.name_ar) return *row.parsed.name_ar;
  if (row.parsed.name_en) return *row.parsed.name_en;
  std::string out;
  int taken = 0;
  for (const auto& text : row_texts(session, row.sheet_row_index)) {
    if (text.empty()) continue;
    if (taken++) out.push_back(' ');
    out += text;
    if (taken == 2) break;
  }
  return out;
}

// The titles of the header row whose columns look like a name and are not mapped.
std::vector<std::string> unmapped_name_titles(const MigrationSession& session) {
  std::vector<std::string> out;
  if (!session.mapping || session.selected_sheet >= session.sheets.size()) return out;
  const auto& rows = session.sheets[session.selected_sheet].rows;
  // A header index past the end of the sheet gives no titles rather than a read out of range.
  if (session.mapping->header_row >= rows.size()) return out;
  const auto titles = cells_to_texts(rows[session.mapping->header_row]);
  for (std::size_t col = 0; col < titles.size(); ++col) {
    const bool mapped = std::any_of(session.mapping->fields.begin(), session.mapping->fields.end(),
                                    [col](const FieldMap& f) { return f.column == col; });
    if (mapped) continue;
    if (title_names_field(titles[col], ImportField::Name) || title_names_field(titles[col], ImportField::NameAr) ||
        title_names_field(titles[col], ImportField::NameEn))
      out.push_back(titles[col]);
  }
  return out;
}

}  // namespace

// An error outranks everything, then comes the user's override, then the default, which applies
// only to strong duplicates; a row without one is created.
ImportAction row_action(const MigrationSession& session, const RowAnalysis& row) {
  if (row.has_error) return ImportAction::Skip;
  if (const auto it = session.overrides.find(row_number(row)); it != session.overrides.end()) {
    // A merge needs a stored patient to merge into, so without one the row is skipped.
    if (it->second == ImportAction::Merge && !row.existing) return ImportAction::Skip;
    return it->second;
  }
  if (!row.dup || !row.dup->strong) return ImportAction::Create;
  // The match is another row of the same sheet, not a stored patient, so a default of merging
  // cannot apply.
  if (session.default_action == ImportAction::Merge && row.dup->in_file_row) return ImportAction::Skip;
  return session.default_action;
}

MigrationSummary summarize_migration(const MigrationSession& session) {
  MigrationSummary s;
  s.rows = session.rows.size();
  std::int64_t highest = session.last_issued;
  // Holds stored numbers and those claimed by earlier rows. If two created rows both carry 70 and
  // no patient has it, the first keeps 70 and the second counts as renumbered.
  std::set<std::int64_t> used = session.existing_numbers;
  const bool keep = keeps_old_numbers(session);
  for (const auto& row : session.rows) {
    const ImportAction action = row_action(session, row);
    // Errors, warnings and duplicates are counted before the skip check, so skipped rows are
    // included; balances and appointments below are not.
    if (row.has_error) ++s.errors;
    if (has_warning(row, action)) ++s.warnings;
    if (row.dup) ++(row.dup->strong ? s.duplicates : s.soft_duplicates);
    if (action == ImportAction::Skip) {
      ++s.skip;
      continue;
    }
    ++(action == ImportAction::Merge ? s.merge : s.create);
    if (row.parsed.appointment) ++s.appointments;
    if (row.parsed.opening_balance_pt) {
      ++s.balances;
      s.balance_total_pt += *row.parsed.opening_balance_pt;
    }
    if (keep && action == ImportAction::Create) {
      if (const auto v = old_number_value(row.parsed)) {
        if (used.insert(*v).second) {
          ++s.kept_numbers;
          highest = std::max(highest, *v);
        } else {
          ++s.renumbered;
        }
      }
    }
  }
  // With 500 last issued and 620 the highest number kept, the next is 621; without kept numbers it
  // is 501.
  s.next_number = highest + 1;

  if (keep) {
    // A second pass, since jumps show only once the kept numbers are in ascending order. It starts
    // from the stored numbers again, because the set above already contains the claimed ones.
    std::set<std::int64_t> seen = session.existing_numbers;
    std::vector<std::pair<std::int64_t, std::uint64_t>> kept;
    for (const auto& row : session.rows) {
      if (row_action(session, row) != ImportAction::Create) continue;
      const auto v = old_number_value(row.parsed);
      if (v && seen.insert(*v).second) kept.emplace_back(*v, row_number(row));
    }
    std::sort(kept.begin(), kept.end());
    std::int64_t floor = std::max(session.last_issued, highest_existing(session.existing_numbers));
    for (const auto& [number, row] : kept) {
      // The floor follows each number, flagged or not, so only the first of a run is reported.
      // From a floor of 500, 1400 passes, 2600 is flagged against 1400, and 2700 passes.
      if (number > floor + 1000) s.number_outliers.push_back({row, number, floor});
      floor = std::max(floor, number);
    }
  }
  s.numbers_confirmed = session.numbers_confirmed;
  s.unmapped_names = unmapped_name_titles(session);

  const bool maps_appointments =
      session.mapping && std::any_of(session.mapping->fields.begin(), session.mapping->fields.end(),
                                     [](const FieldMap& f) { return f.field == ImportField::ApptDate; });
  // When both reasons hold, this one is reported. Merging alone issues no new number, so it is not
  // blocked here.
  if (s.create > 0 && !session.is_issuer) {
    s.blocked = "not_issuer";
  } else if (maps_appointments && (!session.mapping->doctor_id || session.mapping->doctor_id->empty()) &&
             s.appointments > 0) {
    // An empty doctor id names no doctor.
    s.blocked = "import_needs_doctor";
  }
  return s;
}

std::vector<RowIssue> row_issues(const MigrationSession& session, const RowAnalysis& row) {
  const ImportAction action = row_action(session, row);
  std::vector<RowIssue> out;
  for (const auto& issue : row.issues)
    if (holds_for(issue, action)) out.push_back(issue);
  return out;
}

// An unknown filter lets every row through.
bool row_passes_filter(const MigrationSession& session, const RowAnalysis& row, std::string_view filter) {
  const auto has_issue = [&] {
    const ImportAction action = row_action(session, row);
    return std::any_of(row.issues.begin(), row.issues.end(), [&](const RowIssue& i) { return holds_for(i, action); });
  };
  if (filter == "problems") return row.dup.has_value() || has_issue();
  if (filter == "errors") return row.has_error;
  if (filter == "warnings") return has_issue();
  if (filter == "duplicates") return row.dup && row.dup->strong;
  if (filter == "soft") return row.dup && !row.dup->strong;
  return true;
}

RowView row_view(const MigrationSession& session, const RowAnalysis& row) {
  RowView v;
  v.row = row_number(row);
  v.name = shown_name(session, row);
  v.issues = row_issues(session, row);
  v.dup = row.dup;
  v.action = row_action(session, row);
  if (!row.parsed.phones.empty()) v.phone = national_phone_text(row.parsed.phones.front());
  v.old_number = row.parsed.legacy_file_number;
  return v;
}

RowsPage rows_page(const MigrationSession& session, std::string_view filter, std::uint64_t offset, std::uint64_t limit) {
  const std::uint64_t shown = std::min(limit, kMaxRowsPage);
  RowsPage page;
  for (const auto& row : session.rows) {
    if (!row_passes_filter(session, row, filter)) continue;
    // The first test keeps the unsigned subtraction from wrapping, and subtracting avoids an
    // overflow of offset plus limit. Offset 50 with limit 20 takes matches 50 to 69, counted from
    // zero.
    if (page.total >= offset && page.total - offset < shown) page.rows.push_back(row_view(session, row));
    // Counting goes on past the page, so the total covers all matching rows.
    ++page.total;
  }
  return page;
}

// The index is the zero-based sheet row; one out of range gives an empty list.
std::vector<std::string> row_texts(const MigrationSession& session, std::uint64_t index) {
  if (session.selected_sheet >= session.sheets.size()) return {};
  const auto& rows = session.sheets[session.selected_sheet].rows;
  if (index >= rows.size()) return {};
  return cells_to_texts(rows[index]);
}

}  // namespace vx::dataio
