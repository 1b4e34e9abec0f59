#include "vx/db/scheduling/appointment_status.hpp"

#include <charconv>
#include <cstdio>
#include <limits>

#include "vx/db/store/column_read.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/scheduling/appointment_visits.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db {

namespace {

// An optional plus sign and one or more digits, within 64 bits.
std::optional<std::uint64_t> parse_rank(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return n;
}

}  // namespace

bool transition_allowed(AppointmentStatus from, AppointmentStatus to) {
  using S = AppointmentStatus;
  switch (from) {
    case S::Booked: return to == S::Arrived || to == S::NoShow || to == S::Cancelled;
    case S::Arrived: return to == S::InChair || to == S::Cancelled;
    case S::InChair: return to == S::Done;
    default: return false;
  }
}

std::string queue_rank_text(std::uint64_t n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%010llu", static_cast<unsigned long long>(n));
  return buf;
}

DbResult<std::string> next_queue_rank(Connection& conn) {
  auto st = conn.prepare("SELECT max(queue_rank) FROM appointments WHERE status = 'arrived' AND deleted_at IS NULL");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  auto row = column_read::step(*st);
  if (!row) return std::unexpected(row.error());
  std::optional<std::string> top;
  if (*row) {
    auto v = column_read::optional_text(*st, 0);
    if (!v) return std::unexpected(v.error());
    top = std::move(*v);
  }
  std::uint64_t next = 1;
  if (top) {
    auto n = parse_rank(*top);
    // The largest 64-bit rank has no successor; it counts as unreadable.
    if (n && *n < std::numeric_limits<std::uint64_t>::max()) next = *n + 1;
  }
  return queue_rank_text(next);
}

DbResult<void> change_appointment_status(WriteTx& tx, std::string_view appointment_id, AppointmentStatus target,
                                         const std::optional<std::string>& reason) {
  using S = AppointmentStatus;
  auto appt = load_appointment(tx.conn, appointment_id);
  if (!appt) return std::unexpected(appt.error());
  if (!transition_allowed(appt->status, target)) return std::unexpected(DbError::validation("invalid_transition"));
  const std::optional<std::string> trimmed = trimmed_or_none(reason);
  if (target == S::Cancelled && !trimmed) return std::unexpected(DbError::validation("cancel_reason_required"));
  // Work done under a trashed file could be neither found nor billed.
  if (target == S::InChair && appt->patient_trashed) return std::unexpected(DbError::validation("patient_in_trash"));

  const std::int64_t now = tx.now_ms;
  ColumnValues columns = {{"status", std::string(appointment_status_text(target))}};
  switch (target) {
    case S::Arrived: {
      auto rank = next_queue_rank(tx.conn);
      if (!rank) return std::unexpected(rank.error());
      columns.emplace_back("arrived_at", now);
      columns.emplace_back("queue_rank", std::move(*rank));
      break;
    }
    case S::InChair:
      columns.emplace_back("in_chair_at", now);
      if (!appt->start_at) {
        columns.emplace_back("start_at", now);
        columns.emplace_back("end_at", now + static_cast<std::int64_t>(appt->duration_min) * 60'000);
      }
      break;
    case S::Done: columns.emplace_back("done_at", now); break;
    case S::NoShow: columns.emplace_back("no_show_at", now); break;
    case S::Cancelled:
      columns.emplace_back("cancelled_at", now);
      columns.emplace_back("cancel_reason", *trimmed);
      break;
    case S::Booked: break;
  }
  if (auto r = update_row(tx, "appointments", appt->id, columns); !r) return std::unexpected(r.error());

  ColumnValues event = {
      {"appointment_id", appt->id},
      {"from_status", std::string(appointment_status_text(appt->status))},
      {"to_status", std::string(appointment_status_text(target))},
      {"at", now},
      {"reason", trimmed ? SqlValue{*trimmed} : SqlValue{}},
  };
  if (auto r = insert_row(tx, "appointment_status_events", vx::core::new_uuid7_text(), event); !r)
    return std::unexpected(r.error());

  if (target == S::InChair) {
    if (auto r = open_visit_for_appointment(tx, appt->id); !r) return std::unexpected(r.error());
  } else if (target == S::Done) {
    if (auto r = close_visit_for_appointment(tx, appt->id); !r) return std::unexpected(r.error());
  }
  return {};
}

}  // namespace vx::db
