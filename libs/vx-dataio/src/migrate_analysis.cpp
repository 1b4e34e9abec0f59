#include "vx/dataio/migrate_analysis.hpp"

#include <algorithm>
#include <span>
#include <unordered_map>
#include <utility>

#include "vx/core/search_text.hpp"
#include "vx/db/patients/duplicate_detection.hpp"
#include "vx/db/patients/duplicate_finder.hpp"
#include "vx/db/clinic/file_number.hpp"
#include "vx/db/patients/patient_categories.hpp"
#include "vx/dataio/migrate.hpp"
#include "merge_warnings.hpp"
#include "vx/dataio/totals_rows.hpp"

namespace vx::dataio {

namespace {

using vx::core::DuplicateReason;
using vx::core::DuplicateReasonKind;

bool maps_a_name(const Mapping& mapping) {
  return std::any_of(mapping.fields.begin(), mapping.fields.end(), [](const FieldMap& f) {
    return f.field == ImportField::Name || f.field == ImportField::NameAr || f.field == ImportField::NameEn;
  });
}

bool is_blank_row(const vx::xlsx::Row& row) {
  return std::all_of(row.begin(), row.end(), [](const auto& c) { return vx::xlsx::is_blank_cell(c); });
}

bool has_reason(const std::vector<DuplicateReason>& reasons, DuplicateReasonKind kind) {
  return std::any_of(reasons.begin(), reasons.end(), [kind](const DuplicateReason& r) { return r.kind == kind; });
}

// A match counts as a duplicate on the national id, or on the name together
// with a phone or the birth date; a shared phone or a like name alone is only
// flagged for review.
bool is_certain(const std::vector<DuplicateReason>& reasons) {
  return has_reason(reasons, DuplicateReasonKind::NationalId) ||
         (has_reason(reasons, DuplicateReasonKind::Name) &&
          (has_reason(reasons, DuplicateReasonKind::Phone) || has_reason(reasons, DuplicateReasonKind::BirthDate)));
}

std::vector<std::string> name_keys(const MigrationRow& row) {
  std::vector<std::string> keys;
  for (const auto* name : {&row.name_ar, &row.name_en})
    if (*name) keys.push_back(vx::core::normalize_search_text(**name));
  return keys;
}

// The earlier rows that may be a strong match of a row. A strong match
// shares the national id or a phone, or has a like name and the same birth
// date; of the earlier rows bearing one of the row's name keys (alike, for
// equal keys), only those with its birth date can be strong. Keying the names
// with the birth date keeps a common name from bringing every earlier row
// that bears it into the comparison, and gives the same best match as
// comparing them all.
class InFileIndex {
 public:
  std::vector<std::size_t> candidates(const MigrationRow& row, const std::vector<std::string>& names) const {
    std::vector<std::size_t> out;
    const auto add = [&](const std::unordered_map<std::string, std::vector<std::size_t>>& index,
                         const std::string& key) {
      if (const auto it = index.find(key); it != index.end()) out.insert(out.end(), it->second.begin(), it->second.end());
    };
    if (row.national_id) add(by_national_id_, *row.national_id);
    for (const auto& phone : row.phones) add(by_phone_, phone);
    if (row.date_of_birth)
      for (const auto& name : names) add(by_name_and_birth_, name_and_birth(name, *row.date_of_birth));
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  void put(const MigrationRow& row, const std::vector<std::string>& names, std::size_t index) {
    if (row.national_id) by_national_id_[*row.national_id].push_back(index);
    for (const auto& phone : row.phones) by_phone_[phone].push_back(index);
    if (row.date_of_birth)
      for (const auto& name : names) {
        auto& rows = by_name_and_birth_[name_and_birth(name, *row.date_of_birth)];
        // Both of a row's names may give one key.
        if (rows.empty() || rows.back() != index) rows.push_back(index);
      }
  }

 private:
  static std::string name_and_birth(const std::string& name, const std::string& date_of_birth) {
    std::string key = name;
    key.push_back('\0');
    key += date_of_birth;
    return key;
  }

  // Each key's list is ascending and without repeats: rows are put in order, once.
  std::unordered_map<std::string, std::vector<std::size_t>> by_national_id_;
  std::unordered_map<std::string, std::vector<std::size_t>> by_phone_;
  std::unordered_map<std::string, std::vector<std::size_t>> by_name_and_birth_;
};

// Each analysed row's names made ready for comparing, on the first
// comparison: a row that shares a key with a later one is compared with it,
// most rows never are.
struct PreparedNames {
  bool ready = false;
  std::optional<vx::core::PreparedName> ar, en;
};

// The best strong-scored earlier row: certain before uncertain, then the
// higher score, then the earlier row.
std::optional<InFileDuplicate> best_in_file(const vx::core::DuplicateProbe& probe, std::span<const RowAnalysis> rows,
                                            const std::vector<std::size_t>& candidates,
                                            std::vector<PreparedNames>& prepared) {
  std::optional<InFileDuplicate> best;
  if (candidates.empty()) return best;
  const vx::core::DuplicateScorer scorer(probe);
  for (const std::size_t c : candidates) {
    PreparedNames& names = prepared[c];
    if (!names.ready) {
      if (rows[c].probe.name_ar) names.ar = vx::core::prepare_name(*rows[c].probe.name_ar);
      if (rows[c].probe.name_en) names.en = vx::core::prepare_name(*rows[c].probe.name_en);
      names.ready = true;
    }
    auto m = compare_rows_for_duplicate(scorer, rows, c, names.ar ? &*names.ar : nullptr,
                                        names.en ? &*names.en : nullptr);
    if (!m) continue;
    if (!best || std::pair(m->certain, m->score) > std::pair(best->certain, best->score)) best = std::move(m);
  }
  return best;
}

}  // namespace

DbResult<std::set<std::int64_t>> file_numbers_in_use(Connection& conn) {
  auto st = conn.cached("SELECT file_number FROM patients WHERE file_number IS NOT NULL");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  std::set<std::int64_t> numbers;
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(db_error_from_sqlite(row.error()));
    if (!*row) return numbers;
    numbers.insert(st->column_int64(0));
  }
}

DbResult<MigrationSummary> analyze_migration_sheet(MigrationSession& session, Db& db, const Mapping& mapping,
                                                   const MigrationProgress& progress,
                                                   const vx::platform::Clock& clock) {
  if (!maps_a_name(mapping)) return std::unexpected(DbError::validation("import_needs_name_column"));

  auto categories = list_patient_categories(db);
  if (!categories) return std::unexpected(std::move(categories.error()));
  const std::vector<CategoryKey> category_keys = category_name_keys(*categories);

  static const vx::xlsx::ReadSheet kNoSheet{};
  const vx::xlsx::ReadSheet& sheet =
      session.selected_sheet < session.sheets.size() ? session.sheets[session.selected_sheet] : kNoSheet;
  std::vector<std::size_t> data_rows;
  for (std::size_t r = std::size_t{mapping.header_row} + 1; r < sheet.rows.size(); ++r)
    if (!is_blank_row(sheet.rows[r])) data_rows.push_back(r);
  const auto total = static_cast<std::uint32_t>(data_rows.size());
  const auto report = [&](std::uint32_t done) {
    if (progress) progress(done, total);
  };

  const TotalsRowCheck totals_rows(sheet, mapping);
  InFileIndex index;
  DuplicateFinder stored_patients;
  std::vector<PreparedNames> prepared(data_rows.size());
  std::vector<RowAnalysis> rows;
  rows.reserve(data_rows.size());
  for (std::uint32_t i = 0; i < total; ++i) {
    if (i % 100 == 0) report(i);
    // Made in its place rather than moved in: a row is large.
    const std::size_t at = rows.size();
    RowAnalysis& a = rows.emplace_back();
    a.sheet_row_index = data_rows[i];
    a.parsed = parse_migration_row(sheet.rows[data_rows[i]], mapping, category_keys, a.issues, clock);
    if (auto totals = totals_rows.issue(data_rows[i], a.parsed)) a.issues.push_back(std::move(*totals));
    const auto has_error = [&] { return std::any_of(a.issues.begin(), a.issues.end(), [](const RowIssue& x) { return x.error; }); };
    if (!has_error()) {
      if (auto valid = validate_patient_input(patient_input_from_row(a), clock); !valid) {
        const DbError& e = valid.error();
        const bool refused = e.is(DbErrorKind::Validation);
        a.issues.push_back({refused ? e.text() : std::string("internal"), std::nullopt, true, std::nullopt,
                            refused ? e.limit() : std::nullopt});
      }
    }
    a.has_error = has_error();
    if (!a.has_error) {
      a.probe = duplicate_probe_of_row(a.parsed);
      const auto names = name_keys(a.parsed);
      a.in_file = best_in_file(a.probe, std::span<const RowAnalysis>(rows).first(at),
                               index.candidates(a.parsed, names), prepared);
      const auto in_file_row = [&] { return rows[a.in_file->other_row].sheet_row_index + 1; };
      if (a.in_file && a.in_file->certain) {
        a.dup = DupHint{std::nullopt, in_file_row(), true, a.in_file->reasons};
      } else {
        DbResult<std::vector<DuplicateMatch>> matches = [&] {
          auto conn = db.lock_reader();
          return stored_patients.find(*conn, a.probe, std::nullopt);
        }();
        if (!matches) return std::unexpected(std::move(matches.error()));
        if (!matches->empty()) {
          const DuplicateMatch& best = matches->front();
          a.existing = ExistingMatch{best.patient.id, best.score, best.reasons};
          const bool strong = best.strength == DuplicateStrength::Strong && is_certain(best.reasons);
          a.dup = DupHint{best.patient, std::nullopt, strong, best.reasons};
        } else if (a.in_file) {
          a.dup = DupHint{std::nullopt, in_file_row(), false, a.in_file->reasons};
        }
      }
      index.put(a.parsed, names, at);
    }
  }
  report(total);
  for (auto& a : rows)
    if (a.dup && a.dup->existing)
      for (auto& w : differences_from_file(a.parsed, *a.dup->existing)) a.issues.push_back(std::move(w));

  auto issuer = read_issuer_state(db);
  if (!issuer) return std::unexpected(std::move(issuer.error()));
  auto numbers = [&] {
    auto conn = db.lock_reader();
    return file_numbers_in_use(*conn);
  }();
  if (!numbers) return std::unexpected(std::move(numbers.error()));

  session.rows = std::move(rows);
  session.mapping = mapping;
  session.overrides.clear();
  session.existing_numbers = std::move(*numbers);
  session.last_issued = issuer->last_issued;
  session.is_issuer = issuer->is_issuer;
  session.default_action = mapping.default_action;
  session.numbers_confirmed = false;
  session.analyzed = true;
  return summarize_migration(session);
}

DbResult<void> refresh_migration_numbering(MigrationSession& session, Db& db) {
  auto issuer = read_issuer_state(db);
  if (!issuer) return std::unexpected(std::move(issuer.error()));
  session.last_issued = issuer->last_issued;
  session.is_issuer = issuer->is_issuer;
  return {};
}

}  // namespace vx::dataio
