#include "commands/shared/saved_copy.hpp"

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "state/app_state.hpp"
#include "shell/dialogs.hpp"
#include "app/runtime.hpp"
#include "vx/core/secret_bytes.hpp"
#include "vx/db/atomic_file.hpp"
#include "vx/db/blobs.hpp"

namespace vx::app {

namespace {

using vx::core::SecretBytes;

struct CopySource {
  std::shared_ptr<SecretBytes> bytes;
  std::string name;
};

}  // namespace

void answer_saved_copy(App& app, Reply reply_in, std::function<std::expected<CopiedFile, AppError>(Gated&)> find) {
  auto reply = std::make_shared<Reply>(std::move(reply_in));
  run_blocking<CopySource>(
      app.runtime(),
      [&app, find = std::move(find)]() -> std::expected<CopySource, AppError> {
        AppState& state = app_state(app);
        auto user = require_session(state);
        if (!user) return std::unexpected(std::move(user.error()));
        auto db = db_or_unavailable(state);
        if (!db) return std::unexpected(std::move(db.error()));
        Gated g{state, **db, std::move(*user)};
        auto file = find(g);
        if (!file) return std::unexpected(std::move(file.error()));
        auto bytes = vx::db::read_blob(state.blobs_dir, g.db, file->hash);
        if (!bytes) return std::unexpected(AppError(std::move(bytes.error())));
        return CopySource{std::make_shared<SecretBytes>(std::move(*bytes)), std::move(file->name)};
      },
      [&app, reply](std::expected<CopySource, AppError> source) {
        if (!source) return reply->reject(std::move(source.error()));
        // No connection is held while the dialog is open; the content waits in memory.
        ask_save_path(app, "", source->name,
                      [&app, reply, bytes = source->bytes](
                          std::expected<std::optional<std::filesystem::path>, AppError> chosen) {
                        if (!chosen) {
                          bytes->clear();
                          return reply->reject(std::move(chosen.error()));
                        }
                        if (!*chosen) {
                          bytes->clear();
                          return reply->resolve(false);
                        }
                        answer_from_blocking(app, std::move(*reply),
                                             [path = **chosen, bytes]() -> std::expected<nlohmann::ordered_json, AppError> {
                                               auto written = vx::db::write_file_atomically(path, bytes->span());
                                               bytes->clear();
                                               if (!written) return std::unexpected(AppError(std::move(written.error())));
                                               return true;
                                             });
                      });
      });
}

}  // namespace vx::app
