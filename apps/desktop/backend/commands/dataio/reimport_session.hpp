#pragma once
// The import session's re-import kind: the analysis of a picked export, kept
// for the apply. The workbook itself is not kept.

#include "state/app_state.hpp"
#include "vx/dataio/reimport.hpp"

namespace vx::app {

struct ReimportSession final : ImportSession {
  explicit ReimportSession(vx::dataio::ReimportAnalysis a) : analysis(std::move(a)) {}
  vx::dataio::ReimportAnalysis analysis;
};

}  // namespace vx::app
