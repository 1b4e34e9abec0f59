#include "vx/db/store/sql_functions.hpp"

#include <sqlite3.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "vx/core/ids.hpp"
#include "vx/core/search_text.hpp"

namespace vx::db {

namespace {

// One character of a UTF-8 text: its byte range, with an ill-formed sequence
// counting as one character that is written as U+FFFD.
struct CharSpan {
  std::size_t begin;
  std::size_t end;
  bool valid;
};

std::vector<CharSpan> split_chars(std::string_view text) {
  std::vector<CharSpan> chars;
  chars.reserve(text.size());
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::int64_t length = static_cast<std::int64_t>(text.size());
  std::int64_t i = 0;
  while (i < length) {
    const std::int64_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    chars.push_back({static_cast<std::size_t>(start), static_cast<std::size_t>(i), c >= 0});
  }
  return chars;
}

// Appends `text` as a JSON string: the standard escapes, other control
// characters as \u00XX, everything else (UTF-8 included) as itself.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        if (b < 0x20) {
          out.append("\\u00");
          out.push_back(kHex[b >> 4]);
          out.push_back(kHex[b & 0x0f]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

std::string json_array(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(',');
    append_json_string(out, items[i]);
  }
  out.push_back(']');
  return out;
}

// The text of chars[from, to), with ill-formed sequences as U+FFFD.
std::string substring(std::string_view text, const std::vector<CharSpan>& chars, std::size_t from,
                      std::size_t to) {
  std::string out;
  for (std::size_t k = from; k < to; ++k) {
    if (chars[k].valid) {
      out.append(text.substr(chars[k].begin, chars[k].end - chars[k].begin));
    } else {
      out.append("\xEF\xBF\xBD");
    }
  }
  return out;
}

// Every suffix of at least two characters of every normalised word (a word of
// one character gives itself), each term once, in order of first appearance;
// with `max_word_chars`, of each word's first that many characters only.
std::string name_terms_json(std::string_view text, std::optional<std::size_t> max_word_chars) {
  const std::string normalised = vx::core::normalize_search_text(text);
  std::vector<std::string> terms;
  std::unordered_set<std::string> seen;

  const auto* s = reinterpret_cast<const std::uint8_t*>(normalised.data());
  const std::int64_t length = static_cast<std::int64_t>(normalised.size());
  std::vector<std::size_t> word_starts;  // byte offset of each character of the current word
  auto finish_word = [&](std::size_t word_end) {
    if (max_word_chars && word_starts.size() > *max_word_chars) {
      word_end = word_starts[*max_word_chars];
      word_starts.resize(*max_word_chars);
    }
    const std::size_t n = word_starts.size();
    if (n == 0) return;
    const std::size_t last_start = n == 1 ? 0 : n - 2;
    for (std::size_t k = 0; k <= last_start; ++k) {
      std::string term = normalised.substr(word_starts[k], word_end - word_starts[k]);
      if (seen.insert(term).second) terms.push_back(std::move(term));
    }
    word_starts.clear();
  };
  std::int64_t i = 0;
  while (i < length) {
    const std::int64_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c >= 0 && u_isUWhiteSpace(c)) {
      finish_word(static_cast<std::size_t>(start));
      continue;
    }
    word_starts.push_back(static_cast<std::size_t>(start));
  }
  finish_word(normalised.size());
  return json_array(terms);
}

// The whole text and every shorter tail down to its last three characters,
// longest first; nothing for a text of fewer than three characters.
std::string digit_suffixes_json(std::string_view text) {
  const std::vector<CharSpan> chars = split_chars(text);
  std::vector<std::string> suffixes;
  if (chars.size() >= 3) {
    for (std::size_t k = 0; k + 3 <= chars.size(); ++k) suffixes.push_back(substring(text, chars, k, chars.size()));
  }
  return json_array(suffixes);
}

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "integer";
    case SQLITE_FLOAT: return "real";
    case SQLITE_BLOB: return "blob";
    case SQLITE_NULL: return "null";
    default: return "text";
  }
}

// Reads the one argument as optional text; on another type reports the SQL
// error and returns false.
bool text_argument(sqlite3_context* ctx, const char* fn, sqlite3_value* arg, std::optional<std::string_view>& out) {
  const int type = sqlite3_value_type(arg);
  if (type == SQLITE_NULL) {
    out.reset();
    return true;
  }
  if (type != SQLITE_TEXT) {
    const std::string msg = std::string(fn) + ": expected text or NULL, got " + type_name(type);
    sqlite3_result_error(ctx, msg.c_str(), static_cast<int>(msg.size()));
    return false;
  }
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(arg));
  const int n = sqlite3_value_bytes(arg);
  out = std::string_view(p ? p : "", p ? static_cast<std::size_t>(n) : 0);
  return true;
}

void result_text(sqlite3_context* ctx, const std::string& text) {
  sqlite3_result_text64(ctx, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void uuid7(sqlite3_context* ctx, sqlite3_value**) { result_text(ctx, vx::core::new_uuid7_text()); }

void normalize(sqlite3_context* ctx, sqlite3_value** argv) {
  std::optional<std::string_view> text;
  if (!text_argument(ctx, "vx_normalize", argv[0], text)) return;
  if (!text) {
    sqlite3_result_null(ctx);
    return;
  }
  result_text(ctx, vx::core::normalize_search_text(*text));
}

void name_terms(sqlite3_context* ctx, sqlite3_value** argv) {
  std::optional<std::string_view> text;
  if (!text_argument(ctx, "vx_name_terms", argv[0], text)) return;
  result_text(ctx, name_terms_json(text.value_or(""), std::nullopt));
}

// vx_name_terms(text, max_word_chars): the terms of each word's first
// max_word_chars characters (a positive integer).
void bounded_name_terms(sqlite3_context* ctx, sqlite3_value** argv) {
  std::optional<std::string_view> text;
  if (!text_argument(ctx, "vx_name_terms", argv[0], text)) return;
  if (sqlite3_value_type(argv[1]) != SQLITE_INTEGER || sqlite3_value_int64(argv[1]) < 1) {
    sqlite3_result_error(ctx, "vx_name_terms: the word length must be a positive integer", -1);
    return;
  }
  const auto max_chars = static_cast<std::size_t>(sqlite3_value_int64(argv[1]));
  result_text(ctx, name_terms_json(text.value_or(""), max_chars));
}

void digit_suffixes(sqlite3_context* ctx, sqlite3_value** argv) {
  std::optional<std::string_view> text;
  if (!text_argument(ctx, "vx_digit_suffixes", argv[0], text)) return;
  result_text(ctx, digit_suffixes_json(text.value_or("")));
}

using ScalarFn = void (*)(sqlite3_context*, int, sqlite3_value**);

// SQLite calls these from C: no exception may leave them. Allocation is the
// only thing that can throw here.
template <void (*Body)(sqlite3_context*, sqlite3_value**)>
void guarded(sqlite3_context* ctx, int, sqlite3_value** argv) {
  try {
    Body(ctx, argv);
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(ctx);
  } catch (...) {
    sqlite3_result_error(ctx, "vx function failed", -1);
  }
}

struct FunctionDef {
  const char* name;
  int args;
  bool deterministic;
  ScalarFn fn;
};

// vx_uuid7 must not be deterministic: SQLite would otherwise be free to reuse
// one value for several calls in a statement (one audit row per column).
constexpr FunctionDef kFunctions[] = {
    {"vx_uuid7", 0, false, guarded<uuid7>},
    {"vx_normalize", 1, true, guarded<normalize>},
    {"vx_name_terms", 1, true, guarded<name_terms>},
    {"vx_name_terms", 2, true, guarded<bounded_name_terms>},
    {"vx_digit_suffixes", 1, true, guarded<digit_suffixes>},
};

}  // namespace

std::string name_index_word(std::string_view word) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(word.data());
  const std::int64_t length = static_cast<std::int64_t>(word.size());
  std::int64_t i = 0;
  for (std::size_t chars = 0; i < length && chars < NAME_INDEX_WORD_CHARS; ++chars) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
  }
  return std::string(word.substr(0, static_cast<std::size_t>(i)));
}

DbResult<void> register_sql_functions(Connection& conn) {
  for (const FunctionDef& f : kFunctions) {
    const int flags = SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0);
    const int rc = sqlite3_create_function_v2(conn.raw(), f.name, f.args, flags, nullptr, f.fn, nullptr, nullptr,
                                              nullptr);
    if (rc != SQLITE_OK) return std::unexpected(db_error_from_sqlite(sqlite_error_from(conn.raw(), rc)));
  }
  return {};
}

}  // namespace vx::db
