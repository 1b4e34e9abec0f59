/*
 * Cleans optional text before it is stored, turning blank input into an absent value. The plain
 * helpers only trim, while the one-line ones also strip bidi controls, fold breaks and check line
 * and length through one_line_trimmed. The pair functions run that check on two members that share
 * a stem, and errors name the member that failed.
 */
#include "vx/db/store/trimmed_text.hpp"

#include "vx/core/one_line_text.hpp"

namespace vx::db {

// "  a " gives "a", while spaces alone give none, the same as absent input. The trimmed view
// points into the caller's text, so a copy is returned.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view t = trim_white_space(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

SqlValue trimmed_or_null(const std::optional<std::string>& text) {
  auto t = trimmed_or_none(text);
  if (!t) return SqlValue{};
  return SqlValue{std::move(*t)};
}

DbResult<std::string> one_line_trimmed(std::string_view text, NameRule rule) {
  // Removed first: a control between a space and the end would stop the trim.
  const std::string kept = vx::core::with_white_space_breaks_folded(vx::core::without_bidi_controls(text));
  // `name` is a view into `kept`, which must outlive it. The length is checked after the trim, so
  // outer spaces do not count: with a limit of 3, " abc " passes.
  const std::string_view name = trim_white_space(kept);
  if (!vx::core::is_one_line(name))
    return std::unexpected(DbError::validation(kNotOneLineCode).with_member(std::string(rule.member)));
  if (char_count(name) > rule.max_chars)
    return std::unexpected(DbError::too_long(kTooLongCode, rule.max_chars).with_member(std::string(rule.member)));
  return std::string(name);
}

DbResult<std::optional<std::string>> one_line_or_none(const std::optional<std::string>& text, NameRule rule) {
  if (!text) return std::optional<std::string>{};
  auto name = one_line_trimmed(*text, rule);
  if (!name) return std::unexpected(std::move(name.error()));
  // Tested after cleaning, so text made up only of removed characters and spaces also counts as
  // none.
  if (name->empty()) return std::optional<std::string>{};
  return std::optional<std::string>{std::move(*name)};
}

DbResult<SqlValue> one_line_or_null(const std::optional<std::string>& text, NameRule rule) {
  auto name = one_line_or_none(text, rule);
  if (!name) return std::unexpected(std::move(name.error()));
  if (!*name) return SqlValue{};
  return SqlValue{std::move(**name)};
}

DbResult<NamePair> one_line_pair(const std::optional<std::string>& ar, const std::optional<std::string>& en,
                                 std::string_view stem, std::size_t max_chars) {
  // The stem "name" gives the members "nameAr" and "nameEn". The first is checked first, so when
  // both are invalid only its error is returned.
  const std::string member_ar = std::string(stem) + "Ar";
  const std::string member_en = std::string(stem) + "En";
  auto name_ar = one_line_or_none(ar, {member_ar, max_chars});
  if (!name_ar) return std::unexpected(std::move(name_ar.error()));
  auto name_en = one_line_or_none(en, {member_en, max_chars});
  if (!name_en) return std::unexpected(std::move(name_en.error()));
  return NamePair{std::move(*name_ar), std::move(*name_en)};
}

DbResult<NamePair> required_names(const std::optional<std::string>& ar, const std::optional<std::string>& en,
                                  std::string_view stem, std::size_t max_chars) {
  auto names = one_line_pair(ar, en, stem, max_chars);
  // An error from one_line_pair is passed on unchanged; the blank test runs only on a valid pair.
  if (names && names->blank())
    return std::unexpected(DbError::validation("name_required").with_member(std::string(stem) + "Ar"));
  return names;
}

}  // namespace vx::db
