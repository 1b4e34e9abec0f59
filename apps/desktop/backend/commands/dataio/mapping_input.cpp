/*
 * Decodes the wizard's mapping argument strictly, turning a JSON value into either a complete
 * Mapping or the text of the first problem met. mapping_from_json walks the members in the order
 * sent, hands numbers to read_u32, words to read_word and each entry of `fields` to
 * read_field_map, and passes their error text up unchanged. Absent members are looked for only
 * after that walk, so a bad value is reported ahead of a missing one. Repeated keys come from the
 * separate `repeats` list, because the parsed object holds a key only once. The word tables are
 * built on first use and then shared by later calls.
 */
#include "commands/dataio/mapping_input.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "vx/core/optional_json.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using vx::dataio::DateOrder;
using vx::dataio::FieldMap;
using vx::dataio::ImportAction;
using vx::dataio::ImportField;
using vx::dataio::Mapping;

// The words of an enumeration of N values, in their order.
template <typename E, std::size_t N, class WordOf>
std::array<std::string_view, N> words_of(WordOf word_of) {
  // Index i stands for the enumerator with value i, so the enumeration must run from 0 to N-1
  // without gaps. The tables below keep these views for the life of the process, so word_of has to
  // return views of text that lives as long.
  std::array<std::string_view, N> words;
  for (std::size_t i = 0; i < N; ++i) words[i] = word_of(static_cast<E>(i));
  return words;
}

const std::array<std::string_view, vx::dataio::kImportFieldCount>& field_words() {
  static const auto words = words_of<ImportField, vx::dataio::kImportFieldCount>(vx::dataio::import_field_word);
  return words;
}

// The 3 is written by hand and must equal the number of ImportAction values; with a value added
// and the 3 left, its word would be refused as an unknown variant.
const std::array<std::string_view, 3>& action_words() {
  static const auto words = words_of<ImportAction, 3>(vx::dataio::import_action_word);
  return words;
}

// The same holds for the 4 here and the values of DateOrder.
const std::array<std::string_view, 4>& order_words() {
  static const auto words = words_of<DateOrder, 4>(vx::dataio::date_order_word);
  return words;
}

// Lists the accepted words for a refusal: the words a and b give "one of `a`, `b`".
template <std::size_t N>
std::string one_of(const std::array<std::string_view, N>& words) {
  std::string out = "one of ";
  for (std::size_t i = 0; i < N; ++i) {
    if (i) out += ", ";
    out += "`" + std::string(words[i]) + "`";
  }
  return out;
}

// What was found, as JSON readers name it in their messages.
std::string found(const Json& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
  if (v.is_number_integer() || v.is_number_unsigned()) return "integer `" + v.dump() + "`";
  if (v.is_number_float()) return "floating point `" + v.dump() + "`";
  if (v.is_string()) return "string " + v.dump();
  if (v.is_array()) return "sequence";
  return "map";
}

// For a value of the wrong JSON kind. A value of the right kind but out of range gets "invalid
// value" from read_u32 instead.
std::string invalid_type(const Json& v, std::string_view expected) {
  return "invalid type: " + found(v) + ", expected " + std::string(expected);
}

// Accepts 0 to 4294967295. 4294967296 and -1 are invalid values, while 1.0 is an invalid type
// because it is stored as floating point, even though it is whole.
std::expected<std::uint32_t, std::string> read_u32(const Json& v) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > std::numeric_limits<std::uint32_t>::max()) return std::unexpected("invalid value: " + found(v) + ", expected u32");
    return static_cast<std::uint32_t>(n);
  }
  // The library answers true here for unsigned numbers too, so the unsigned test has to come
  // first. The parser stores whole numbers without a minus sign as unsigned, which leaves the
  // negative ones and -0 for this branch.
  if (v.is_number_integer()) {
    if (v.get<std::int64_t>() == 0) return 0u;  // written -0
    return std::unexpected("invalid value: " + found(v) + ", expected u32");
  }
  return std::unexpected(invalid_type(v, "u32"));
}

// Matches the text exactly, case included, and casts the index found back to the enumerator, which
// relies on `words` being in enumerator order as words_of builds it.
template <typename E, std::size_t N>
std::expected<E, std::string> read_word(const Json& v, const std::array<std::string_view, N>& words) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "variant identifier"));
  const auto& text = v.get_ref<const std::string&>();
  for (std::size_t i = 0; i < N; ++i)
    if (words[i] == text) return static_cast<E>(i);
  return std::unexpected("unknown variant `" + text + "`, expected " + one_of(words));
}

// Whether `key` occurs more than once in the object at `path`.
bool repeated(std::span<const vx::core::RepeatedMember> repeats, const std::vector<std::string>& path,
              std::string_view key) {
  // Key and full path must both match, so a `column` repeated in one element of `fields` does not
  // count against another element.
  return std::any_of(repeats.begin(), repeats.end(),
                     [&](const vx::core::RepeatedMember& r) { return r.key == key && r.path == path; });
}

std::string duplicate(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

// Reads one element of `fields`; `path` is the location of this element itself, including its
// index. Both members are required, and optionals record whether each was met, since column 0 is a
// valid value.
std::expected<FieldMap, std::string> read_field_map(const Json& v, std::span<const vx::core::RepeatedMember> repeats,
                                                    const std::vector<std::string>& path) {
  if (!v.is_object()) return std::unexpected(invalid_type(v, "struct FieldMap"));
  std::optional<ImportField> field;
  std::optional<std::uint32_t> column;
  for (const auto& [key, member] : v.items()) {
    // Unknown members are passed over before the duplicate check, so even a repeated unknown key
    // is accepted.
    if (key != "field" && key != "column") continue;
    // Checked before the value is read, so a repeated member is refused as a duplicate even if its
    // value is also bad.
    if (repeated(repeats, path, key)) return std::unexpected(duplicate(key));
    if (key == "field") {
      auto f = read_word<ImportField>(member, field_words());
      if (!f) return std::unexpected(f.error());
      field = *f;
    } else {
      auto c = read_u32(member);
      if (!c) return std::unexpected(c.error());
      column = *c;
    }
  }
  if (!field) return std::unexpected(std::string("missing field `field`"));
  if (!column) return std::unexpected(std::string("missing field `column`"));
  return FieldMap{*field, *column};
}

}  // namespace

// Stops at the first problem, and the partly filled Mapping is then dropped. With the default
// empty `repeats` no duplicate can be detected.
std::expected<Mapping, std::string> mapping_from_json(const Json& value, std::span<const vx::core::RepeatedMember> repeats,
                                                      std::span<const std::string> path) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "struct Mapping"));
  const std::vector<std::string> here(path.begin(), path.end());
  Mapping m;
  // Which required members were met, in the order absent ones are reported.
  enum Seen { HeaderRow, Fields, Order, KeepNumbers, Action, Minutes, kCount };
  // A default value in `m` can't be told from one that was sent, hence the separate flags.
  // `doctorId` and `chairId` have no flag because they may be absent.
  std::array<bool, kCount> seen{};
  for (const auto& [key, member] : value.items()) {
    static constexpr std::array<std::string_view, 8> kKeys = {"headerRow",     "fields",   "dateOrder", "keepOldNumbers",
                                                              "defaultAction", "doctorId", "chairId",   "apptMinutes"};
    if (std::find(kKeys.begin(), kKeys.end(), key) == kKeys.end()) continue;
    if (repeated(repeats, here, key)) return std::unexpected(duplicate(key));
    if (key == "headerRow" || key == "apptMinutes") {
      auto n = read_u32(member);
      if (!n) return std::unexpected(n.error());
      (key == "headerRow" ? m.header_row : m.appt_minutes) = *n;
      seen[key == "headerRow" ? HeaderRow : Minutes] = true;
    } else if (key == "fields") {
      if (!member.is_array()) return std::unexpected(invalid_type(member, "a sequence"));
      for (std::size_t i = 0; i < member.size(); ++i) {
        // Each element starts from a fresh copy of the base path: with the base {"mapping"}, the
        // third element is looked up as {"mapping", "fields", "2"}. The index is text because path
        // steps are strings.
        auto element_path = here;
        element_path.push_back("fields");
        element_path.push_back(std::to_string(i));
        auto f = read_field_map(member[i], repeats, element_path);
        if (!f) return std::unexpected(f.error());
        m.fields.push_back(*f);
      }
      // Set after the loop, so an empty array counts as present and leaves `m.fields` empty.
      seen[Fields] = true;
    } else if (key == "dateOrder") {
      auto o = read_word<DateOrder>(member, order_words());
      if (!o) return std::unexpected(o.error());
      m.date_order = *o;
      seen[Order] = true;
    } else if (key == "keepOldNumbers") {
      if (!member.is_boolean()) return std::unexpected(invalid_type(member, "a boolean"));
      m.keep_old_numbers = member.get<bool>();
      seen[KeepNumbers] = true;
    } else if (key == "defaultAction") {
      auto a = read_word<ImportAction>(member, action_words());
      if (!a) return std::unexpected(a.error());
      m.default_action = *a;
      seen[Action] = true;
    } else {
      // Only `doctorId` and `chairId` get this far. A key added to kKeys without a branch of its
      // own would land here and be stored as the chair.
      auto text = vx::core::read_optional_text(&member, [](const Json& v) { return invalid_type(v, "a string"); });
      if (!text) return std::unexpected(std::move(text.error()));
      (key == "doctorId" ? m.doctor_id : m.chair_id) = std::move(*text);
    }
  }
  // Must stay in the order of Seen, since the index of an unset flag picks the name to report. An
  // empty object is refused for `headerRow`, the first entry.
  static constexpr std::array<std::string_view, kCount> kRequired = {"headerRow",      "fields",        "dateOrder",
                                                                    "keepOldNumbers", "defaultAction", "apptMinutes"};
  for (std::size_t i = 0; i < kCount; ++i)
    if (!seen[i]) return std::unexpected("missing field `" + std::string(kRequired[i]) + "`");
  return m;
}

}  // namespace vx::app
