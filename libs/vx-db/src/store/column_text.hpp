#pragma once
// Column readers shared by the patient modules: a stored optional text reads
// as absent both when it is NULL and when it is the empty text.

#include <cstdint>
#include <optional>
#include <string>

#include "vx/db/store/sqlite.hpp"

namespace vx::db::column_text {

// The text of column `col`, none for NULL or the empty text.
inline std::optional<std::string> present_text(const Statement& st, int col) {
  if (st.column_is_null(col)) return std::nullopt;
  std::string text = st.column_text(col);
  if (text.empty()) return std::nullopt;
  return text;
}

// The integer of column `col`, none for NULL.
inline std::optional<std::int64_t> optional_int(const Statement& st, int col) {
  if (st.column_is_null(col)) return std::nullopt;
  return st.column_int64(col);
}

}  // namespace vx::db::column_text
