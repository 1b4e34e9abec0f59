#include "vx/db/patients/patient_search.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <chrono>
#include <charconv>
#include <set>

#include "vx/core/phone.hpp"
#include "vx/core/search_text.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/sql_functions.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::db {

namespace {

constexpr std::string_view kLive = "p.deleted_at IS NULL";
constexpr std::string_view kFullName = "vx_normalize(coalesce(p.name_ar, '') || ' ' || coalesce(p.name_en, ''))";
// The largest code point and the character after "9": the exclusive upper
// bounds of a term range and of a digit range.
constexpr std::string_view kMaxCodePoint = "\xF4\x8F\xBF\xBF";
constexpr std::string_view kAfterNine = ":";

// A statement's text and its parameters, numbered in the order they are made.
struct Query {
  std::string sql;
  std::vector<SqlValue> params;

  std::string param(SqlValue value) {
    params.push_back(std::move(value));
    return "?" + std::to_string(params.size());
  }
};

// The ASCII digits of a query made only of digits and " ()+-.", or none.
std::optional<std::string> search_digits(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::string digits;
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c >= '0' && c <= '9') {
      digits.push_back(static_cast<char>(c));
    } else if (c >= 0x0660 && c <= 0x0669) {
      digits.push_back(static_cast<char>('0' + (c - 0x0660)));
    } else if (c >= 0x06F0 && c <= 0x06F9) {
      digits.push_back(static_cast<char>('0' + (c - 0x06F0)));
    } else if (c != ' ' && c != '(' && c != ')' && c != '+' && c != '-' && c != '.') {
      return std::nullopt;
    }
  }
  if (digits.empty()) return std::nullopt;
  return digits;
}

// What typed phone digits search among the national numbers' suffixes: the
// country prefix dropped, then the trunk zeros. Last digits that begin with
// zeros ("001122") would keep too few without their zeros, so when dropping
// them leaves fewer than the minimum the digits keep them, as the index
// holds them inside a number. Empty when too few digits remain either way.
std::string partial_phone_digits(const std::string& typed) {
  std::string_view d = typed;
  if (d.starts_with('+')) {
    d.remove_prefix(1);
    if (d.size() >= 2 && d.starts_with("20")) d.remove_prefix(2);
  } else if (d.size() >= 4 && d.starts_with("0020")) {
    d.remove_prefix(4);
  } else if (d.starts_with("20") && d.size() >= 3 && d[2] == '1' && d.size() - 2 >= 9) {
    d.remove_prefix(2);
  }
  std::string_view significant = d;
  while (significant.starts_with('0')) significant.remove_prefix(1);
  if (significant.size() >= SEARCH_MIN_PHONE_DIGITS) return std::string(significant);
  if (d.size() >= SEARCH_MIN_PHONE_DIGITS) return std::string(d);
  return {};
}

std::string like_prefix(std::string_view term) {
  std::string out;
  for (char c : term) {
    if (c == '\\' || c == '%' || c == '_') out.push_back('\\');
    out.push_back(c);
  }
  return out + "%";
}

Query digit_query(const std::string& trimmed, const std::string& digits, std::uint32_t limit) {
  Query q;
  std::vector<std::string> branches;
  std::int64_t file_number = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), file_number);
  if (ec == std::errc() && end == digits.data() + digits.size())
    branches.push_back("SELECT rowid AS rid, 4 AS rank FROM patients WHERE file_number = " + q.param(file_number));
  if (auto phone = vx::core::normalize_phone(trimmed)) {
    branches.push_back("SELECT p2.rowid, 3 FROM patient_phones ph JOIN patients p2 ON p2.id = ph.patient_id WHERE "
                       "ph.e164 = " + q.param(phone->e164) + " AND ph.deleted_at IS NULL");
  } else if (auto typed = vx::core::phone_digits(trimmed); typed && !typed->empty()) {
    const std::string part = partial_phone_digits(*typed);
    if (!part.empty()) {
      const std::string a = q.param(part), b = q.param(part + std::string(kAfterNine));
      branches.push_back("SELECT patient_rowid, 1 FROM patient_digit_index WHERE kind = 1 AND digits >= " + a +
                         " AND digits < " + b);
    }
  }
  if (digits.size() == 14) {
    branches.push_back("SELECT rowid, 3 FROM patients WHERE national_id = " + q.param(digits));
  } else if (digits.size() >= SEARCH_MIN_NATIONAL_ID_DIGITS) {
    const std::string a = q.param(digits), b = q.param(digits + std::string(kAfterNine));
    branches.push_back("SELECT patient_rowid, 2 FROM patient_digit_index WHERE kind = 2 AND digits >= " + a +
                       " AND digits < " + b);
  }
  if (branches.empty()) return q;
  // The compound takes its column names from its first branch; without the
  // file-number branch (more digits than an integer holds) the first one
  // must name them itself.
  if (!branches.front().starts_with("SELECT rowid AS rid")) {
    std::string& first = branches.front();
    const std::size_t comma = first.find(", ");
    const std::size_t from = first.find(" FROM ");
    first = first.substr(0, comma) + " AS rid, " + first.substr(comma + 2, from - comma - 2) + " AS rank" +
            first.substr(from);
  }
  std::string u;
  for (const std::string& b : branches) u += (u.empty() ? "" : " UNION ALL ") + b;
  q.sql = "WITH m AS MATERIALIZED (" + u + " LIMIT " + std::to_string(SEARCH_INNER_LIMIT) +
          ")\n                 SELECT " + std::string(BRIEF_COLUMNS) +
          ", p.merged_into_id FROM m JOIN patients p ON p.rowid = m.rid\n                  WHERE " +
          std::string(kLive) + " GROUP BY p.id ORDER BY max(m.rank) DESC, p.file_number DESC LIMIT " +
          std::to_string(limit);
  return q;
}

// Compound names are typed as one word or two ("عبدالعزيز", "عبد العزيز"):
// the heads, in the normal form, that make a word such a name.
constexpr std::string_view kCompoundHeads[] = {"\xD8\xB9\xD8\xA8\xD8\xAF" /* عبد */,
                                               "\xD8\xA7\xD8\xA8\xD9\x88" /* ابو */};

// What one query word (or a head and the word after it) must find: `term`
// as typed, or for a compound name also its other spelling, `head` and
// `rest` as two words or the two joined.
struct NameUnit {
  std::string term;
  std::string head, rest, joined;  // empty for a plain word
  bool typed_joined = false;       // then the two-word reading takes the head as the end of a word
  bool compound() const { return !head.empty(); }
};

std::optional<std::string_view> compound_head(std::string_view word) {
  for (std::string_view head : kCompoundHeads)
    if (word.starts_with(head)) return head;
  return std::nullopt;
}

std::vector<NameUnit> name_units(const std::vector<std::string>& words) {
  std::vector<NameUnit> units;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    NameUnit unit{name_index_word(word), {}, {}, {}, false};
    if (auto head = compound_head(word)) {
      if (word.size() > head->size()) {
        unit.head = std::string(*head);
        unit.rest = name_index_word(word.substr(head->size()));
        unit.joined = unit.term;
        unit.typed_joined = true;
      } else if (i + 1 < words.size()) {
        unit.head = std::string(*head);
        unit.rest = name_index_word(words[i + 1]);
        unit.joined = name_index_word(word + words[i + 1]);
        ++i;
      }
    }
    units.push_back(std::move(unit));
  }
  return units;
}

std::string term_range(Query& q, const std::string& term, std::string_view column = "term") {
  const std::string a = q.param(term), b = q.param(term + std::string(kMaxCodePoint));
  return std::string(column) + " >= " + a + " AND " + std::string(column) + " < " + b;
}

// The patients one unit finds, as one SELECT of `rid`.
std::string unit_select(Query& q, const NameUnit& u) {
  if (!u.compound()) return "SELECT patient_rowid AS rid FROM patient_name_index WHERE " + term_range(q, u.term);
  const std::string joined = "SELECT patient_rowid AS rid FROM patient_name_index WHERE " + term_range(q, u.joined);
  const std::string head = u.typed_joined ? "a.term = " + q.param(u.head) : term_range(q, u.head, "a.term");
  return "SELECT rid FROM (" + joined + " UNION SELECT a.patient_rowid FROM patient_name_index a WHERE " + head +
         " AND EXISTS (SELECT 1 FROM patient_name_index b WHERE b.patient_rowid = a.patient_rowid AND " +
         term_range(q, u.rest, "b.term") + "))";
}

Query name_query(const std::vector<NameUnit>& units, std::uint32_t limit) {
  Query q;
  std::string i;
  for (const NameUnit& u : units) i += (i.empty() ? "" : " INTERSECT ") + unit_select(q, u);
  // A name that begins with the first word ranks first, in either spelling.
  const NameUnit& front = units.front();
  const auto starts_with = [&](const std::string& text) {
    return std::string(kFullName) + " LIKE " + q.param(like_prefix(text)) + " ESCAPE '\\'";
  };
  std::string begins = starts_with(front.compound() ? front.joined : front.term);
  if (front.compound()) begins = "(" + begins + " OR " + starts_with(front.head + " " + front.rest) + ")";
  q.sql = "WITH m AS MATERIALIZED (SELECT DISTINCT rid FROM (" + i + ") LIMIT " + std::to_string(SEARCH_INNER_LIMIT) +
          ")\n                 SELECT " + std::string(BRIEF_COLUMNS) +
          ", p.merged_into_id FROM m JOIN patients p ON p.rowid = m.rid\n                  WHERE " +
          std::string(kLive) + "\n                  ORDER BY (p.merged_into_id IS NULL) DESC, (" + begins +
          ") DESC, p.updated_at DESC LIMIT " + std::to_string(limit);
  return q;
}

Query recent_query(std::uint32_t limit) {
  return {"SELECT " + std::string(BRIEF_COLUMNS) + ", p.merged_into_id FROM patients p WHERE " + std::string(kLive) +
              " AND p.merged_into_id IS NULL ORDER BY p.updated_at DESC LIMIT " + std::to_string(limit),
          {}};
}

struct FoundRow {
  PatientBrief brief;
  std::optional<std::string> merged_into_id;
};

DbResult<std::vector<FoundRow>> run(Connection& conn, const Query& q) {
  auto st = conn.prepare(q.sql);
  VX_DB_CHECK(st);
  for (std::size_t i = 0; i < q.params.size(); ++i)
    VX_DB_TRY(bind_sql_value(*st, static_cast<int>(i + 1), q.params[i]));
  std::vector<FoundRow> rows;
  for (;;) {
    auto row = st->step();
    VX_DB_CHECK(row);
    if (!*row) return rows;
    FoundRow r{read_patient_brief_row(*st), {}};
    if (!st->column_is_null(8)) r.merged_into_id = st->column_text(8);
    rows.push_back(std::move(r));
  }
}

// The survivor a merged patient leads to, or none when the chain ends at a
// missing or deleted patient.
DbResult<std::optional<std::string>> survivor_of(Connection& conn, std::string id) {
  auto st = conn.prepare("SELECT merged_into_id FROM patients WHERE id = ?1 AND deleted_at IS NULL");
  VX_DB_CHECK(st);
  for (int hop = 0; hop < SEARCH_MERGE_HOPS; ++hop) {
    st->reset();
    VX_DB_TRY(st->bind_text(1, id));
    auto row = st->step();
    VX_DB_CHECK(row);
    if (!*row) return std::optional<std::string>{};
    if (st->column_is_null(0)) return std::optional<std::string>{id};
    id = st->column_text(0);
  }
  return std::optional<std::string>{id};
}

DbResult<std::vector<PatientBrief>> answer(Connection& conn, std::vector<FoundRow> rows) {
  std::vector<PatientBrief> items;
  std::set<std::string> answered;
  for (FoundRow& row : rows) {
    if (!row.merged_into_id) {
      if (answered.insert(row.brief.id).second) items.push_back(std::move(row.brief));
      continue;
    }
    auto survivor = survivor_of(conn, *row.merged_into_id);
    if (!survivor) return std::unexpected(survivor.error());
    if (!*survivor || answered.contains(**survivor)) continue;
    auto brief = load_patient_brief(conn, **survivor);
    if (!brief) return std::unexpected(brief.error());
    brief->merged_from_file_number = row.brief.file_number;
    answered.insert(brief->id);
    items.push_back(std::move(*brief));
  }
  return items;
}

}  // namespace

DbResult<SearchResult> search_patients(Db& db, std::string_view query, std::uint32_t limit) {
  const auto started = std::chrono::steady_clock::now();
  const std::uint32_t page = limit == 0 ? 1 : std::min(limit, SEARCH_MAX_LIMIT);
  const std::string trimmed(trim_white_space(query));
  auto conn = db.lock_reader();
  Query q;
  if (trimmed.empty()) {
    q = recent_query(page);
  } else if (auto digits = search_digits(trimmed)) {
    q = digit_query(trimmed, *digits, page);
  } else {
    std::vector<std::string> words = vx::core::search_words(trimmed);
    if (words.size() > SEARCH_MAX_TERMS) words.resize(SEARCH_MAX_TERMS);
    // Only marks or tatweel: nothing to look up, and not the empty query either.
    if (!words.empty()) q = name_query(name_units(words), page);
  }
  SearchResult result;
  if (!q.sql.empty()) {
    auto rows = run(*conn, q);
    if (!rows) return std::unexpected(rows.error());
    auto items = answer(*conn, std::move(*rows));
    if (!items) return std::unexpected(items.error());
    result.items = std::move(*items);
  }
  result.elapsed_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  return result;
}

}  // namespace vx::db
