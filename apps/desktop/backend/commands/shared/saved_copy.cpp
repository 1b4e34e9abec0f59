/*
 * Answers requests to show a stored file or to save a copy of it. Both look the row up through
 * stored_file and read its blob behind the session gate, differing in the use they ask for. A view
 * replies with the bytes directly. A copy passes through three stages: gated work that loads the
 * content, a save dialog, and the write to the chosen path. The reply moves along with those
 * stages, and a failure in one of them ends the call there.
 */
#include "commands/shared/saved_copy.hpp"

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "state/app_state.hpp"
#include "shell/dialogs.hpp"
#include "app/runtime.hpp"
#include "vx/core/secret_bytes.hpp"
#include "vx/db/store/atomic_file.hpp"
#include "vx/db/store/blobs.hpp"
#include "commands/shared/save_target.hpp"

namespace vx::app {

namespace {

using vx::core::SecretBytes;

// What the gated work hands to the dialog stage. The shared pointer lets the write handler hold
// the same buffer, so the content is not duplicated and clearing it there clears the one copy they
// share.
struct CopySource {
  std::shared_ptr<SecretBytes> bytes;
  std::string name;
};

// The blob of row `id` for `use`, with the name a saved copy proposes.
std::expected<CopiedFile, AppError> stored_file(Gated& g, const StoredFileKind& kind, const std::string& id,
                                                vx::db::StoredFileUse use) {
  auto found = vx::db::find_stored_file(g.db, kind.table, id, use);
  VX_APP_CHECK(found);
  // A row without a name takes the kind's default, so the dialog has a proposal.
  return CopiedFile{std::move(found->hash), found->name.value_or(kind.default_name)};
}

}  // namespace

void answer_stored_file_view(App& app, Invocation& call, const StoredFileKind& kind) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  // `kind` and `id` are captured by value, since the work may run after this function returns.
  // Copying the kind copies just the pointer to its default name, so that text must outlive the
  // work; a string literal does.
  answer_gated_bytes(app, std::move(call.reply),
                     [kind, id = std::move(*id)](Gated& g) -> std::expected<SecretBytes, AppError> {
                       auto file = stored_file(g, kind, id, vx::db::StoredFileUse::View);
                       if (!file) return std::unexpected(std::move(file.error()));
                       // A missing preview is the answer: the original is never shown instead.
                       auto bytes = vx::db::read_blob(g.state.blobs_dir, g.db, file->hash);
                       VX_APP_CHECK(bytes);
                       return std::move(*bytes);
                     });
}

void answer_stored_file_copy(App& app, Invocation& call, const StoredFileKind& kind) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  answer_saved_copy(app, std::move(call.reply), [kind, id = std::move(*id)](Gated& g) {
    return stored_file(g, kind, id, vx::db::StoredFileUse::SaveCopy);
  });
}

void answer_saved_copy(App& app, Reply reply_in, std::function<std::expected<CopiedFile, AppError>(Gated&)> find) {
  // The completion below is a const lambda: a reply captured by value could not be moved out of
  // it, while one behind a shared pointer can be rejected or passed on to the dialog.
  auto reply = std::make_shared<Reply>(std::move(reply_in));
  run_blocking<CopySource>(
      app.runtime(),
      [&app, find = std::move(find)]() -> std::expected<CopySource, AppError> {
        return with_gate(app, [&find](Gated& g) -> std::expected<CopySource, AppError> {
          auto file = find(g);
          if (!file) return std::unexpected(std::move(file.error()));
          // The blob is read inside the gate because it needs the connection, which the later
          // stages do without.
          auto bytes = vx::db::read_blob(g.state.blobs_dir, g.db, file->hash);
          VX_APP_CHECK(bytes);
          return CopySource{std::make_shared<SecretBytes>(std::move(*bytes)), std::move(file->name)};
        });
      },
      [&app, reply](std::expected<CopySource, AppError> source) {
        if (!source) return reply->reject(std::move(source.error()));
        // No connection is held while the dialog is open; the content waits in
        // memory and is wiped once written, or dropped with the work unwritten.
        answer_after_dialog<std::filesystem::path>(
            app, std::move(*reply), answering_cancel(save_path_dialog("", source->name), false),
            DialogPolicy::after_gated_work(),
            [&app, bytes = source->bytes](
                DialogChoice<std::filesystem::path>& c) -> std::expected<nlohmann::ordered_json, AppError> {
              auto written = write_saved_file(c.chosen, bytes->span(), "copy_failed", working_notes_folder(app));
              // Cleared before the result is looked at, so a failed write wipes the content as
              // well.
              bytes->clear();
              if (!written) return std::unexpected(std::move(written.error()));
              return true;
            });
      });
}

}  // namespace vx::app
