// Clashing file, invoice and receipt numbers that two devices handed out
// offline, recorded once per (series, number) for a person to settle.

#include <nlohmann/json.hpp>

#include "hook_write_scope.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/sync_hooks.hpp"

namespace vx::db {

namespace {

struct NumberSeries {
  std::string_view series;
  std::string_view table;
  bool (*examined)(const TouchedRow&);
  std::string_view number_query;
  std::string_view duplicate_query;
};

constexpr NumberSeries kSeries[] = {
    {"file_number", "patients",
     [](const TouchedRow& r) {
       return r.created || r.columns.contains("file_number") || r.columns.contains("deleted_at") ||
              r.columns.contains("merged_into_id");
     },
     "SELECT file_number FROM patients WHERE id = ?1",
     "SELECT id FROM patients WHERE file_number = CAST(?1 AS INTEGER) AND deleted_at IS NULL AND merged_into_id IS NULL "
     "ORDER BY id"},
    {"invoice", "invoices", [](const TouchedRow& r) { return r.created || r.columns.contains("invoice_number"); },
     "SELECT invoice_number FROM invoices WHERE id = ?1",
     "SELECT id FROM invoices WHERE invoice_number = ?1 AND deleted_at IS NULL ORDER BY id"},
    {"receipt", "payments", [](const TouchedRow&) { return true; },
     "SELECT receipt_number FROM payments WHERE id = ?1",
     "SELECT id FROM payments WHERE receipt_number = ?1 AND deleted_at IS NULL ORDER BY id"},
};

// The row's number as text; none for no row or a NULL number.
DbResult<std::optional<std::string>> number_of(Connection& conn, std::string_view query, std::string_view id) {
  auto st = conn.prepare(query);
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, id));
  auto row = st->step();
  VX_DB_CHECK(row);
  if (!*row || st->column_is_null(0)) return std::optional<std::string>{};
  if (st->column_storage(0) == StorageClass::Integer) return std::optional<std::string>{std::to_string(st->column_int64(0))};
  return std::optional<std::string>{st->column_text(0)};
}

// A compact JSON array of the ids (never throws: bytes that are not UTF-8 are replaced).
std::string ids_json(const std::vector<std::string>& ids) {
  return nlohmann::json(ids).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Writes or refreshes one group's row; true when a row was created.
DbResult<bool> record_group(WriteTx& local, const vx::core::Uuid& org, const std::string& series,
                            const std::string& number, const std::vector<std::string>& ids) {
  const std::string id = vx::core::uuid_to_text(vx::core::uuid_v5(org, "numconf:" + series + ":" + number));
  const std::string record_ids = ids_json(ids);
  // A deleted row keeps its id: inserting again would fail the batch on every
  // arrival, so it is left alone like a resolved one.
  auto st = local.conn.prepare("SELECT status, record_ids, deleted_at IS NOT NULL FROM number_conflicts WHERE id = ?1");
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, id));
  auto row = st->step();
  VX_DB_CHECK(row);
  if (!*row) {
    auto r = insert_row(local, "number_conflicts", id,
                        {{"series", series}, {"number", number}, {"record_ids", record_ids},
                         {"status", std::string("open")}});
    if (!r) return std::unexpected(r.error());
    return true;
  }
  // A clash a person resolved stays as they left it.
  if (st->column_int64(2) != 0) return false;
  if (st->column_is_null(0) || st->column_text(0) != "open") return false;
  if (!st->column_is_null(1) && st->column_text(1) == record_ids) return false;
  auto u = update_row(local, "number_conflicts", id, {{"record_ids", record_ids}});
  if (!u) return std::unexpected(u.error());
  return false;
}

}  // namespace

DbResult<void> collect_number_duplicates(Connection& conn, NumberGroups& groups, std::string_view series,
                                         std::string_view duplicate_query, std::string_view number) {
  auto st = conn.cached(duplicate_query);
  VX_DB_CHECK(st);
  auto ids = hooks::text_column(*st, number);
  if (!ids) return std::unexpected(ids.error());
  if (ids->size() < 2) return {};
  groups[{std::string(series), std::string(number)}] = std::move(*ids);
  return {};
}

DbResult<void> record_number_conflicts(Db& db, WriteTx& tx, const TouchedRowsByTable& touched,
                                       std::uint32_t& number_conflicts) {
  NumberGroups groups;
  for (const NumberSeries& s : kSeries) {
    auto it = touched.find(std::string(s.table));
    if (it == touched.end()) continue;
    for (const TouchedRow& row : it->second) {
      if (!s.examined(row)) continue;
      auto number = number_of(tx.conn, s.number_query, row.row_id);
      if (!number) return std::unexpected(number.error());
      if (!*number) continue;
      if (auto r = collect_number_duplicates(tx.conn, groups, s.series, s.duplicate_query, **number); !r) return r;
    }
  }
  if (groups.empty()) return {};
  auto org = hooks::parse_uuid_any_form(tx.org_id);
  if (!org) return std::unexpected(DbError::not_found());

  auto r = hooks::with_hook_write_scope(db, tx, WriteSource::Sync, [&](WriteTx& local) -> DbResult<void> {
    for (const auto& [key, ids] : groups) {
      auto created = record_group(local, *org, key.first, key.second, ids);
      if (!created) return std::unexpected(created.error());
      if (*created) ++number_conflicts;
    }
    return {};
  });
  if (!r) return r;
  touch_table(tx, "number_conflicts");
  return {};
}

}  // namespace vx::db
