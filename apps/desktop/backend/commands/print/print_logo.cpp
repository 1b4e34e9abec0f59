// The clinic's print logo: picked with the open-file dialog, shrunk and
// stored as a PNG data URL, read back and cleared.

#include <nlohmann/json.hpp>

#include "commands/shared/state_access.hpp"
#include "commands/print/print_group.hpp"
#include "dispatch/after_dialog.hpp"
#include "dispatch/gate.hpp"
#include "vx/db/print/print_logo.hpp"
#include "vx/db/store/write_tx.hpp"
#include "vx/platform/file_read.hpp"

namespace vx::app {

namespace {

using nlohmann::ordered_json;
using Result = std::expected<ordered_json, AppError>;

// The gate again (the session may have locked while the dialog was open),
// then the file read whole, then the store in one write transaction.
Result store_picked_logo(Gated& g, const std::filesystem::path& path) {
  auto bytes = vx::platform::read_file_bytes(path, "logo file", vx::db::kMaxLogoFileBytes);
  if (!bytes) {
    if (bytes.error().code == EFBIG) return std::unexpected(AppError(vx::db::DbError::validation("logo_too_large")));
    // A FIFO, a device or a folder picked is no picture.
    if (bytes.error().code == EINVAL || bytes.error().code == EISDIR)
      return std::unexpected(AppError(vx::db::DbError::validation("invalid_image")));
    // Gone since the dialog, or not readable: told as such, as for attachments.
    return std::unexpected(AppError(vx::db::DbError::validation("file_unreadable")));
  }
  auto url = vx::db::with_write_tx(g.db, vx::db::Actor{g.user.id, vx::db::WriteSource::Ui},
                                   [&](vx::db::WriteTx& tx) { return vx::db::store_print_logo(tx, *bytes); });
  VX_APP_CHECK(url);
  return ordered_json(std::move(*url));
}

}  // namespace

void pick_print_logo_with(App& app, Invocation& call, OpenPathDialog ask) {
  auto title = read_arg<std::string>(call, "title");
  if (!title) return;
  // Signed in before the dialog; the gate again once it has closed, as the
  // session may have locked while it was open.
  DialogPolicy policy = DialogPolicy::check_before([](AppState& state) -> std::expected<void, AppError> {
    auto user = require_session(state);
    if (!user) return std::unexpected(std::move(user.error()));
    return {};
  });
  policy.gate_after = true;
  NativeDialog<std::filesystem::path> dialog{
      .ask = [ask = std::move(ask), title = std::move(*title)](App& a, NativeDialog<std::filesystem::path>::Done done) {
        ask(a, title, dialog_filters::kLogoImages, std::move(done));
      },
      .cancelled = nullptr};
  answer_after_dialog<std::filesystem::path>(app, call, std::move(dialog), policy,
                                             [](DialogChoice<std::filesystem::path>& choice) {
                                               return store_picked_logo(*choice.gated, choice.chosen);
                                             });
}

void print_logo_pick(App& app, Invocation& call) { pick_print_logo_with(app, call, ask_open_path); }

void print_logo_get(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [](Gated& g) -> Result {
    auto conn = g.db.lock_reader();
    auto logo = vx::db::load_print_logo(*conn);
    VX_APP_CHECK(logo);
    return *logo ? ordered_json(std::move(**logo)) : ordered_json(nullptr);
  });
}

void print_logo_clear(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [](Gated& g) -> Result {
    auto cleared = vx::db::with_write_tx(g.db, vx::db::Actor{g.user.id, vx::db::WriteSource::Ui},
                                         [](vx::db::WriteTx& tx) { return vx::db::clear_print_logo(tx); });
    VX_APP_CHECK(cleared);
    return ordered_json(nullptr);
  });
}

}  // namespace vx::app
