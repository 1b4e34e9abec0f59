#include "vx/db/store/trimmed_text.hpp"

namespace vx::db {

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

}  // namespace vx::db
