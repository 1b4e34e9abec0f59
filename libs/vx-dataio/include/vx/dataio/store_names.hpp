#pragma once
// The exchange is written in the store's own vocabulary (Db, WriteTx,
// DbResult, Error and the record modules' types), so the store's names are
// visible unqualified inside vx::dataio. Nothing flows the other way: the store
// knows nothing of the exchange.

namespace vx::db {}

namespace vx::dataio {
using namespace vx::db;
}  // namespace vx::dataio
