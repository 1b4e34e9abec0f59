#pragma once
// The write transaction: every local change runs in one immediate transaction
// on the writing connection, stamped with one clock value and one origin
// sequence, with the write context published in _write_ctx for the triggers,
// recorded for sync, and announced to the change listener after the commit.
// with_write_tx is thread-safe (it serialises on the writing connection);
// a WriteTx belongs to the one thread running the work.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"

namespace vx::db {

enum class WriteSource { Ui, Sync, Import, Merge, System };

// "ui", "sync", "import", "merge" or "system".
std::string_view write_source_text(WriteSource source);

struct Actor {
  std::optional<std::string> user_id;
  WriteSource source = WriteSource::Ui;
};

struct WriteTx {
  std::string org_id;
  std::string device_id;
  std::string hlc;
  std::optional<std::string> user_id;
  Connection& conn;
  std::int64_t now_ms = 0;
  std::set<std::string> touched;
};

// Adds `table` to the touched set when it is a registry table; ignores others.
void touch_table(WriteTx& tx, std::string_view table);

// The touched set in ascending byte order.
std::vector<std::string> touched_tables_to_vec(const WriteTx& tx);

// Runs "DELETE FROM _write_ctx".
DbResult<void> clear_write_ctx_row(Connection& conn);

// Type-erased work of a write transaction.
class WriteWork {
 public:
  virtual ~WriteWork() = default;
  virtual DbResult<void> run(WriteTx& tx) = 0;
};

// The non-template core of with_write_tx.
DbResult<void> run_write_tx(Db& db, const Actor& actor, WriteWork& work);
// The same for an explicit organisation: creating the clinic writes under its
// new id while the handle still has none.
DbResult<void> run_write_tx_for_org(Db& db, const std::string& org_id, const Actor& actor, WriteWork& work);

// Runs `work(WriteTx&)` (returning DbResult<T>) inside a write transaction;
// gives its value or the first error met, rolling everything back on error.
template <class F>
auto with_write_tx(Db& db, const Actor& actor, F&& work) -> std::invoke_result_t<F&, WriteTx&> {
  return with_write_tx_for_org(db, std::nullopt, actor, std::forward<F>(work));
}

// with_write_tx under `org_id` when given, else under the handle's organisation.
template <class F>
auto with_write_tx_for_org(Db& db, const std::optional<std::string>& org_id, const Actor& actor, F&& work)
    -> std::invoke_result_t<F&, WriteTx&> {
  using Result = std::invoke_result_t<F&, WriteTx&>;
  using T = typename Result::value_type;
  auto run = [&](WriteWork& w) { return org_id ? run_write_tx_for_org(db, *org_id, actor, w) : run_write_tx(db, actor, w); };
  if constexpr (std::is_void_v<T>) {
    struct Work final : WriteWork {
      F& f;
      explicit Work(F& fn) : f(fn) {}
      DbResult<void> run(WriteTx& tx) override { return f(tx); }
    } w(work);
    return run(w);
  } else {
    struct Work final : WriteWork {
      F& f;
      std::optional<T> value;
      explicit Work(F& fn) : f(fn) {}
      DbResult<void> run(WriteTx& tx) override {
        auto r = f(tx);
        if (!r) return std::unexpected(std::move(r.error()));
        value.emplace(std::move(*r));
        return {};
      }
    } w(work);
    if (auto r = run(w); !r) return std::unexpected(std::move(r.error()));
    return std::move(*w.value);
  }
}

}  // namespace vx::db
