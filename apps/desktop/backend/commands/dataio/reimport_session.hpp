#pragma once
// The import session's re-import kind: the analysis of a picked export, kept
// for the apply. The workbook itself is not kept.

#include "state/app_state.hpp"
#include "vx/db/dataio/xl_reimport.hpp"

namespace vx::app {

struct ReimportSession final : ImportSession {
  explicit ReimportSession(vx::db::ReimportAnalysis a) : analysis(std::move(a)) {}
  vx::db::ReimportAnalysis analysis;
};

}  // namespace vx::app
