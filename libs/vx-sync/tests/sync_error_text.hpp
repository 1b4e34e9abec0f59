#pragma once
// A sync failure as one line for a test's message: its code, the database's
// error and its text.

#include <string>

#include "vx/db/store/error.hpp"
#include "vx/sync/wire.hpp"

namespace vx::sync::testing {

inline std::string describe(const SyncError& e) {
  std::string s(e.code_text());
  if (const auto* d = e.db_error()) s += vx::db::db_error_display(*d);
  if (!e.text().empty()) s += " " + e.text();
  return s;
}

}  // namespace vx::sync::testing
