// Appointments, the queue, walk-ins, reminders and the calendar: the group's
// table, the appointments still without a patient file
// (walkins_without_file), and an appointment's reminder: its preview
// (appointment_reminder) and its hand-off to the desktop's link opener
// (appointment_send_reminder).

#include "commands/appointments/appointment_json.hpp"
#include "commands/appointments/appointments_group.hpp"
#include "app/optional_json.hpp"
#include "commands/groups.hpp"
#include "commands/setup/ui_language.hpp"
#include "dispatch/gate.hpp"
#include "vx/core/templates.hpp"
#include "vx/db/scheduling/appointments.hpp"
#include "vx/db/scheduling/reminders.hpp"
#include "vx/db/store/write_tx.hpp"
#include "vx/platform/shell_open.hpp"

namespace vx::app {

namespace {

using nlohmann::ordered_json;

// What a link may hold after the prefix: every byte the link builder writes,
// and nothing a command line or a URL parser could read as more than a query.
bool allowed_link_byte(unsigned char c) {
  // Plain ranges rather than isalnum, whose answer depends on the locale. Bytes above 127 match
  // none of them, so text outside ASCII has to arrive percent-encoded.
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  // For example "?text=Hi%20you" passes, while "?a=1&b=2" fails at the "&", which keeps a link to
  // a single query parameter. Spaces, quotes, slashes and "#" fail too.
  return c == '%' || c == '-' || c == '.' || c == '=' || c == '?' || c == '_' || c == '~';
}

using optional_json::or_null;

void walkins_without_file(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [](Gated& gated) -> std::expected<ordered_json, AppError> {
    std::vector<vx::db::AppointmentRow> rows;
    {
      // Held for the query alone: the inner block gives the connection back before the JSON is
      // built, which is why the rows are moved out to the outer variable.
      auto conn = gated.db.lock_reader();
      // Cancelled and missed appointments are left out; any other status stays listed until a
      // patient is linked. The creation time places rows that have neither a start nor an arrival.
      auto listed = vx::db::query_appointments(
          *conn,
          "a.patient_id IS NULL AND a.status NOT IN ('cancelled','no_show') "
          "ORDER BY coalesce(a.start_at, a.arrived_at, a.created_at) DESC",
          {});
      VX_APP_CHECK(listed);
      rows = std::move(*listed);
    }
    ordered_json out = ordered_json::array();
    for (const auto& row : rows) out.push_back(appointment_row_to_json(row));
    return out;
  });
}

// Opens nothing and stamps nothing, so it can be asked for repeatedly, in either case without a
// trace on the appointment.
void appointment_reminder(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  auto lang = read_lang_arg(call);
  if (!lang) return;
  answer_gated(app, std::move(call.reply),
               [id = std::move(*id), lang = *lang](Gated& gated) -> std::expected<ordered_json, AppError> {
                 auto preview = vx::db::build_reminder(gated.db, id, lang);
                 VX_APP_CHECK(preview);
                 // A null url marks the case that send_reminder_work refuses with "no_phone".
                 return ordered_json{{"text", preview->text},
                                     {"url", or_null(preview->url)},
                                     {"phone", or_null(preview->phone)}};
               });
}

void appointment_send_reminder(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  auto lang = read_lang_arg(call);
  if (!lang) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id), lang = *lang](Gated& gated) {
    // The reminder is built again from the appointment's id, so what is opened follows the data at
    // this moment and not an earlier preview.
    return send_reminder_work(gated.db, gated.user.id, id, lang, vx::platform::open_url);
  });
}

}  // namespace

std::expected<void, AppError> open_reminder_link(std::string_view link, const LinkOpener& opener) {
  const std::string_view prefix = vx::core::kChatLinkBase;
  // Compared byte for byte, so another scheme or host, or a different letter case, is refused. It
  // also makes the cut at prefix.size() below valid.
  if (!link.starts_with(prefix)) return std::unexpected(AppError(vx::db::DbError::validation("invalid_link")));
  // Only the part after the prefix is tested, as the prefix has been matched exactly. Nothing
  // after it passes as well, since the loop then has no byte to refuse.
  for (unsigned char c : link.substr(prefix.size())) {
    if (!allowed_link_byte(c)) return std::unexpected(AppError(vx::db::DbError::validation("invalid_link")));
  }
  // The copy gives the opener the std::string it takes. Success means that the opener reported no
  // error, not that a message was sent.
  if (auto started = opener(std::string(link)); !started) {
    return std::unexpected(AppError::internal("could not open WhatsApp: " + started.error().text));
  }
  return {};
}

// The order matters: a failed preview, a missing url or a failed opening returns before the stamp,
// so a reminder is marked as sent only after the opener succeeded. No write transaction is open
// while the other program is started.
std::expected<nlohmann::ordered_json, AppError> send_reminder_work(vx::db::Db& db, const std::string& user_id,
                                                                   const std::string& appointment_id,
                                                                   vx::db::Lang lang, const LinkOpener& opener) {
  auto preview = vx::db::build_reminder(db, appointment_id, lang);
  VX_APP_CHECK(preview);
  if (!preview->url) return std::unexpected(AppError(vx::db::DbError::validation("no_phone")));
  if (auto opened = open_reminder_link(*preview->url, opener); !opened) return std::unexpected(std::move(opened.error()));
  // If this step fails, its error is the reply although the link has already been opened.
  return stamp_reminder_work(db, user_id, appointment_id);
}

std::expected<nlohmann::ordered_json, AppError> stamp_reminder_work(vx::db::Db& db, const std::string& user_id,
                                                                    const std::string& appointment_id) {
  auto stamped = vx::db::with_write_tx(db, vx::db::Actor{user_id, vx::db::WriteSource::Ui}, [&](vx::db::WriteTx& tx) {
    return vx::db::stamp_reminder_sent(tx, appointment_id);
  });
  VX_APP_CHECK(stamped);
  // Becomes a JSON null held as the success value of the expected, not an error.
  return nullptr;
}

std::vector<CommandEntry> appointments_commands() {
  std::vector<CommandEntry> table = {{"walkins_without_file", CommandMode::Async, walkins_without_file},
                                     {"appointment_reminder", CommandMode::Async, appointment_reminder},
                                     {"appointment_send_reminder", CommandMode::Async, appointment_send_reminder}};
  // The four functions share one signature, which lets the braced list deduce a single pointer
  // type; a new file's table joins the group by being named here.
  for (auto part : {appointment_booking_commands, appointment_status_commands, walk_in_queue_commands,
                    appointment_list_commands}) {
    // Kept in a variable so that begin and end belong to the same vector; calling part() for each
    // would mix iterators of two.
    auto entries = part();
    table.insert(table.end(), entries.begin(), entries.end());
  }
  return table;
}

}  // namespace vx::app
