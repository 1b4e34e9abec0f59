/*
 * Reads the status events of an appointment and takes back its latest change that still stands.
 * Events are not deleted on undo: a reverse event is added that names the one it cancels, and
 * replaying the history finds what can be undone next. The undo updates the appointment row, logs
 * the reverse event and then adjusts the visit, all through the caller's WriteTx. The detail read
 * uses the same replay and the same status check, so it offers only a change whose end status
 * matches the appointment.
 */
#include "vx/db/scheduling/appointment_history.hpp"

#include "vx/db/store/column_read.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/scheduling/appointment_visits.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db {

namespace {

using S = AppointmentStatus;

// The stamp column of the status a change moved to.
std::string_view stamp_column(S to) {
  // Booked has no stamp and gives an empty name, which the caller takes as no column to clear.
  switch (to) {
    case S::Arrived: return "arrived_at";
    case S::InChair: return "in_chair_at";
    case S::Done: return "done_at";
    case S::NoShow: return "no_show_at";
    case S::Cancelled: return "cancelled_at";
    case S::Booked: break;
  }
  return {};
}

}  // namespace

DbResult<std::vector<StatusEvent>> list_status_events(Connection& conn, std::string_view appointment_id) {
  using namespace column_read;
  // undo_candidate relies on this oldest-first order; the id settles events with the same time.
  auto st = conn.cached(
      "SELECT id, from_status, to_status, at, reason, undoes_event_id, created_by_user FROM appointment_status_events\n"
      "WHERE appointment_id = ?1 AND deleted_at IS NULL ORDER BY at, id");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, appointment_id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  std::vector<StatusEvent> events;
  bool unknown_word = false;
  for (;;) {
    auto more = step(*st);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    auto id = required_text(*st, 0);
    if (!id) return std::unexpected(id.error());
    auto from = required_text(*st, 1);
    if (!from) return std::unexpected(from.error());
    auto to = required_text(*st, 2);
    if (!to) return std::unexpected(to.error());
    auto at = required_int(*st, 3);
    if (!at) return std::unexpected(at.error());
    StatusEvent e;
    e.id = std::move(*id);
    e.at = *at;
    // Columns 4 to 6 may be NULL, so each goes into its optional field through one loop. The
    // numbers follow the SELECT list.
    for (auto [col, field] : {std::pair{4, &e.reason}, std::pair{5, &e.undoes}, std::pair{6, &e.by_user}}) {
      auto v = optional_text(*st, col);
      if (!v) return std::unexpected(v.error());
      *field = std::move(*v);
    }
    auto f = parse_appointment_status(*from);
    auto t = parse_appointment_status(*to);
    if (!f || !t) {
      // An unknown status word does not end the loop, so a read error in a later row is reported
      // ahead of invalid_status. No partial list is returned in either case.
      unknown_word = true;
      continue;
    }
    e.from = *f;
    e.to = *t;
    events.push_back(std::move(e));
  }
  if (unknown_word) return std::unexpected(DbError::validation("invalid_status"));
  return events;
}

// Replays the history as a stack. With A, then B, then C that undoes B, A and B are pushed and C
// pops B, which leaves A as the candidate. An undo event is never pushed, so an undo cannot itself
// be undone.
std::optional<StatusEvent> undo_candidate(std::span<const StatusEvent> history) {
  // The pointers refer to ids inside history, which must stay unchanged until the function
  // returns.
  std::vector<const std::string*> stack;
  for (const auto& e : history) {
    if (!e.undoes) stack.push_back(&e.id);
    else if (!stack.empty() && *stack.back() == *e.undoes) stack.pop_back();
  }
  if (stack.empty()) return std::nullopt;
  // Returns a copy, so the result stays valid after the history is moved or destroyed.
  for (const auto& e : history)
    if (e.id == *stack.back()) return e;
  return std::nullopt;
}

DbResult<AppointmentStatus> undo_status_change(WriteTx& tx, std::string_view appointment_id) {
  auto appt = load_appointment(tx.conn, appointment_id);
  if (!appt) return std::unexpected(appt.error());
  auto history = list_status_events(tx.conn, appt->id);
  if (!history) return std::unexpected(history.error());
  auto candidate = undo_candidate(*history);
  // The candidate must end in the status the appointment has now. Otherwise going back to its from
  // status would overwrite a status that this event did not set.
  if (!candidate || candidate->to != appt->status) return std::unexpected(DbError::validation("nothing_to_undo"));
  // Taking back "done" seats the patient again and re-opens his visit.
  if (candidate->to == S::Done && appt->patient_trashed)
    return std::unexpected(DbError::validation("patient_in_trash"));

  // Besides the status, the columns tied to the status being left are cleared. Taking back Arrived
  // empties arrived_at and queue_rank, for example.
  ColumnValues columns = {{"status", std::string(appointment_status_text(candidate->from))}};
  if (auto stamp = stamp_column(candidate->to); !stamp.empty()) columns.emplace_back(std::string(stamp), SqlValue{});
  if (candidate->to == S::Arrived) columns.emplace_back("queue_rank", SqlValue{});
  // For a walk-in, leaving the chair also clears the start and end times; other kinds keep theirs.
  if (candidate->to == S::InChair && appt->kind == AppointmentKind::WalkIn) {
    columns.emplace_back("start_at", SqlValue{});
    columns.emplace_back("end_at", SqlValue{});
  }
  if (candidate->to == S::Cancelled) columns.emplace_back("cancel_reason", SqlValue{});
  if (auto r = update_row(tx, "appointments", appt->id, columns); !r) return std::unexpected(r.error());

  // The reverse event swaps from and to. Its undoes_event_id lets the next replay pop the
  // candidate, so a further undo reaches the change before it.
  ColumnValues event = {
      {"appointment_id", appt->id},
      {"from_status", std::string(appointment_status_text(candidate->to))},
      {"to_status", std::string(appointment_status_text(candidate->from))},
      {"at", tx.now_ms},
      {"undoes_event_id", candidate->id},
  };
  if (auto r = insert_row(tx, "appointment_status_events", vx::core::new_uuid7_text(), event); !r)
    return std::unexpected(r.error());

  // Undoing Done opens the visit again, and undoing InChair removes the visit if it is empty.
  // Other statuses leave visits alone.
  if (candidate->to == S::Done) {
    if (auto r = open_visit_for_appointment(tx, appt->id); !r) return std::unexpected(r.error());
  } else if (candidate->to == S::InChair) {
    if (auto r = remove_empty_visit(tx, appt->id); !r) return std::unexpected(r.error());
  }
  return candidate->from;
}

DbResult<AppointmentDetail> get_appointment_detail(Db& db, std::string_view appointment_id) {
  auto conn = db.lock_reader();
  auto appt = load_appointment(*conn, appointment_id);
  if (!appt) return std::unexpected(appt.error());
  auto history = list_status_events(*conn, appt->id);
  if (!history) return std::unexpected(history.error());
  auto candidate = undo_candidate(*history);
  // Drops the candidate under the condition that makes undo_status_change answer nothing_to_undo.
  if (candidate && candidate->to != appt->status) candidate.reset();
  return AppointmentDetail{std::move(*appt), std::move(*history), std::move(candidate)};
}

}  // namespace vx::db
