/*
 * Turns a request for files or folders into a platform dialog and hands the chosen paths to a
 * callback. The ask functions fill a DialogRequest, and show runs it through run_blocking, where
 * the texts of the answer become paths or an AppError. Callers that want a single path have their
 * callback wrapped by one_path, which reduces the list to an optional. The functions that return a
 * NativeDialog pack the same calls with their arguments, to be asked later. Two text helpers pick
 * a filter's display name and make a proposed file name fit for a dialog.
 */
#include "shell/dialogs.hpp"

#include <memory>
#include <optional>
#include <string_view>

#include "state/interface_language.hpp"
#include "vx/platform/dialogs.hpp"

namespace vx::app {

namespace {

using vx::platform::DialogKind;
using vx::platform::DialogRequest;

using Entries = std::vector<std::filesystem::path>;

// The value of one hexadecimal digit in either case, so 'f' and 'F' both give 15. The -1 for any
// other character must be tested before two digits are combined.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The local file a "file://" URL names ("file:///a%20b", or with the host
// "localhost"), percent-decoded; none for any other URL or a broken escape.
std::optional<std::string> local_file_of_url(std::string_view url) {
  constexpr std::string_view kScheme = "file://";
  if (!url.starts_with(kScheme)) return std::nullopt;
  url.remove_prefix(kScheme.size());
  // Only the nine letters of the host go and the slash after it stays, so "localhost/tmp" becomes
  // "/tmp". A URL with another host has no leading slash at this point and is refused by the next
  // check.
  if (url.starts_with("localhost/")) url.remove_prefix(std::string_view("localhost").size());
  if (!url.starts_with('/')) return std::nullopt;
  std::string path;
  for (std::size_t i = 0; i < url.size(); ++i) {
    if (url[i] != '%') {
      path.push_back(url[i]);
      continue;
    }
    // Both digits must lie inside the text, so a '%' among the last two characters counts as a
    // broken escape instead of being read past the end.
    const int hi = i + 2 < url.size() ? hex_value(url[i + 1]) : -1;
    const int lo = i + 2 < url.size() ? hex_value(url[i + 2]) : -1;
    // An escaped zero byte is refused along with bad digits, because it would end the path early
    // wherever the path is used as a C string.
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
    // One escape gives one byte: in "/a%20b" the digits 2 and 0 make 2 * 16 + 0 = 32, a space. A
    // UTF-8 character of several bytes is put together from consecutive escapes.
    path.push_back(static_cast<char>(hi * 16 + lo));
    // Skips the two digits; the loop's own step passes the '%'.
    i += 2;
  }
  return path;
}

// A dialog answers with file-system paths or URLs of local files; anything
// else (an empty or a relative text, another URL) is refused rather than
// guessed at.
std::expected<Entries, AppError> to_paths(const vx::platform::DialogAnswer& answer) {
  Entries paths;
  // Cancelling is told apart from failure here: it gives an empty list, whatever entries the
  // answer holds.
  if (answer.cancelled) return paths;
  for (const std::string& entry : answer.entries) {
    // An absolute path is taken literally, so a '%' in a real file name is not decoded. Only
    // entries without a leading slash are tried as URLs.
    if (!entry.empty() && entry.front() == '/') {
      paths.emplace_back(entry);
    } else if (auto local = local_file_of_url(entry)) {
      paths.emplace_back(std::move(*local));
    } else {
      // One bad entry fails the whole answer, and the paths gathered before it are dropped, so a
      // caller does not get part of a selection.
      return std::unexpected(AppError::internal("not a file path"));
    }
  }
  return paths;
}

// The shared end of the ask functions. The language is read from the app before the job starts,
// and the job itself captures only the request, so it does not touch the app while the dialog is
// open.
void show(App& app, DialogRequest request, std::function<void(std::expected<Entries, AppError>)> then) {
  // The dialog's own words (buttons, places) in the language the interface shows now.
  request.language = std::string(vx::db::lang_text(current_interface_language(app)));
  // The job owns the request because the user may answer long after show has returned and its
  // parameters are gone.
  run_blocking<Entries>(
      app.runtime(),
      [request = std::move(request)]() -> std::expected<Entries, AppError> {
        auto answer = vx::platform::show_dialog(request);
        if (!answer) return std::unexpected(AppError::internal(answer.error().text));
        return to_paths(*answer);
      },
      std::move(then));
}

// Fills the fields that all dialogs share. The filters and the default name stay unset unless the
// caller adds them.
DialogRequest request_of(const char* routine, DialogKind kind, std::string title) {
  DialogRequest r;
  r.routine = routine;
  r.kind = kind;
  r.title = std::move(title);
  return r;
}

// The filter named in the language the interface shows now.
void add_filter(App& app, DialogRequest& r, FileFilter filter) {
  // The name is copied out before the filter's extensions are moved away, since filter_name
  // returns a reference into the filter.
  std::string name = filter_name(filter, current_interface_language(app));
  r.filters.push_back({std::move(name), std::move(filter.extensions)});
}

// Adapts a callback for one path to the list that show delivers. An error passes through, an empty
// list becomes an empty optional, and otherwise the first path is taken and any further ones are
// ignored.
std::function<void(std::expected<Entries, AppError>)> one_path(PathAnswer done) {
  return [done = std::move(done)](std::expected<Entries, AppError> paths) {
    if (!paths) return done(std::unexpected(std::move(paths.error())));
    if (paths->empty()) return done(std::optional<std::filesystem::path>());
    done(std::optional<std::filesystem::path>(std::move(paths->front())));
  };
}

}  // namespace

// Gives the dialog a single filter and reports the first chosen path through one_path.
void ask_open_path(App& app, std::string title, FileFilter filter, PathAnswer done) {
  DialogRequest r = request_of("ask_open_path", DialogKind::OpenFile, std::move(title));
  add_filter(app, r, std::move(filter));
  show(app, std::move(r), one_path(std::move(done)));
}

// Hands the callback to show unwrapped, so it receives the list itself and sees cancelling as an
// empty list.
void ask_open_paths(App& app, std::string title, PathsAnswer done) {
  show(app, request_of("ask_open_paths", DialogKind::OpenFiles, std::move(title)), std::move(done));
}

void ask_image_paths(App& app, std::string title, PathsAnswer done) {
  DialogRequest r = request_of("ask_image_paths", DialogKind::OpenFiles, std::move(title));
  add_filter(app, r, dialog_filters::kClinicalImages);
  show(app, std::move(r), std::move(done));
}

void ask_folder_path(App& app, std::string title, PathAnswer done) {
  show(app, request_of("ask_folder_path", DialogKind::Folder, std::move(title)), one_path(std::move(done)));
}

void ask_save_path(App& app, std::string title, std::string default_name, FileFilter filter, PathAnswer done) {
  DialogRequest r = request_of("ask_save_path", DialogKind::SaveFile, std::move(title));
  r.default_name = std::move(default_name);
  add_filter(app, r, std::move(filter));
  show(app, std::move(r), one_path(std::move(done)));
}

void ask_save_path(App& app, std::string title, std::string default_name, PathAnswer done) {
  DialogRequest r = request_of("ask_save_path", DialogKind::SaveFile, std::move(title));
  r.default_name = std::move(default_name);
  show(app, std::move(r), one_path(std::move(done)));
}

namespace {

using PathDialog = NativeDialog<std::filesystem::path>;
using PathsDialog = NativeDialog<std::vector<std::filesystem::path>>;

// A list dialog: every answer that is not a failure is a pick.
PathsDialog paths_dialog(std::function<void(App&, PathsAnswer)> ask) {
  return {.ask =
              [ask = std::move(ask)](App& app, PathsDialog::Done done) {
                ask(app, [done = std::move(done)](std::expected<std::vector<std::filesystem::path>, AppError> chosen) {
                  // An error must be passed on as an error; wrapped in the optional below, it
                  // would look like a pick.
                  if (!chosen) return done(std::unexpected(std::move(chosen.error())));
                  // The optional is filled even when the list is empty, which is how cancelling
                  // reaches the caller as a pick of no files.
                  done(std::optional<std::vector<std::filesystem::path>>(std::move(*chosen)));
                });
              },
          .cancelled = nullptr};
}

}  // namespace

// Returns a reference into the given filter, so the filter must outlive the result. Without an
// Arabic name, the general name serves for Arabic too.
const std::string& filter_name(const FileFilter& filter, vx::db::Lang lang) {
  return lang == vx::db::Lang::Ar && !filter.name_ar.empty() ? filter.name_ar : filter.name;
}

// Works on UTF-8 bytes and never makes the text longer, so "a:b" becomes "a_b" and an empty name
// stays empty.
std::string file_name_text(std::string_view name) {
  const auto replaced_ascii = [](unsigned char c) {
    if (c < 32 || c == 127) return true;
    switch (c) {
      case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*': return true;
      default: return false;
    }
  };
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      out += replaced_ascii(c) ? '_' : static_cast<char>(c);
    } else if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
      out += '_';  // U+0080..U+009F
      ++i;
    } else {
      // Bytes of other multi-byte characters are copied one at a time, so Arabic text passes
      // through unchanged.
      out += static_cast<char>(c);
    }
  }
  return out;
}

PathDialog open_path_dialog(std::string title, FileFilter filter) {
  // The title and the filter are copied on each call and not moved out, so the same dialog value
  // can be asked more than once.
  return {.ask = [title = std::move(title), filter = std::move(filter)](
                     App& app, PathDialog::Done done) { ask_open_path(app, title, filter, std::move(done)); },
          .cancelled = nullptr};
}

PathDialog folder_dialog(std::string title) {
  return {.ask = [title = std::move(title)](App& app,
                                            PathDialog::Done done) { ask_folder_path(app, title, std::move(done)); },
          .cancelled = nullptr};
}

PathDialog save_path_dialog(std::string title, std::string default_name, FileFilter filter) {
  return {.ask = [title = std::move(title), name = std::move(default_name), filter = std::move(filter)](
                     App& app, PathDialog::Done done) { ask_save_path(app, title, name, filter, std::move(done)); },
          .cancelled = nullptr};
}

PathDialog save_path_dialog(std::string title, std::string default_name) {
  return {.ask = [title = std::move(title), name = std::move(default_name)](
                     App& app, PathDialog::Done done) { ask_save_path(app, title, name, std::move(done)); },
          .cancelled = nullptr};
}

PathsDialog open_paths_dialog(std::string title) {
  return paths_dialog(
      [title = std::move(title)](App& app, PathsAnswer done) { ask_open_paths(app, title, std::move(done)); });
}

PathsDialog image_paths_dialog(std::string title) {
  return paths_dialog(
      [title = std::move(title)](App& app, PathsAnswer done) { ask_image_paths(app, title, std::move(done)); });
}

}  // namespace vx::app
