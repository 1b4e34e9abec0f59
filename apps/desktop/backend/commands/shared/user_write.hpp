#pragma once
// The one write path of commands acting for the signed-in user.

#include <utility>

#include "dispatch/gate.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::app {

// Runs `work(WriteTx&)` in one write transaction authored by the signed-in
// user from the interface; the touched tables are announced after the commit.
template <class F>
auto write_as_user(Gated& g, F&& work) {
  return vx::db::with_write_tx(g.db, vx::db::Actor{g.user.id, vx::db::WriteSource::Ui}, std::forward<F>(work));
}

}  // namespace vx::app
