#pragma once
// The five dialog routines that commands use to let the user pick files and
// folders. Each shows its dialog from the blocking pool, so no worker thread
// and no store connection is held while the user decides, and answers on a
// worker thread. Cancelling is not an error: the answer is empty.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/app_error.hpp"
#include "dispatch/after_dialog.hpp"
#include "vx/db/store/settings.hpp"

namespace vx::app {

// A filter of a dialog: a display name, extensions without the dot, and the
// name in Arabic (empty: the same in both languages). The dialog shows the
// name of the interface's language, as it shows the title the interface sent.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
  std::string name_ar = {};
};

// The filters that the commands pass, by the command that shows them.
namespace dialog_filters {
inline const FileFilter kLogoImages{"Images", {"png", "jpg", "jpeg", "tif", "tiff"}, "صور"};
inline const FileFilter kClinicalImages{"Images", {"jpg", "jpeg", "png", "tif", "tiff"}, "صور"};
inline const FileFilter kSpreadsheetOrCsv{
    "Excel / CSV", {"xlsx", "csv", "tsv", "txt", "xls", "ods"}, "جداول Excel / CSV"};
inline const FileFilter kExcel{"Excel", {"xlsx"}, "مصنف Excel"};
inline const FileFilter kSyncFileOpen{"Quillora sync", {"qlsync", "vxsync"}, "ملف مزامنة Quillora"};
inline const FileFilter kSyncFileSave{"Quillora sync", {"qlsync"}, "ملف مزامنة Quillora"};
inline const FileFilter kBackupOpen{"Quillora backup", {"qlbak", "vxbak"}, "نسخة احتياطية من Quillora"};
inline const FileFilter kBackupSave{"Quillora backup", {"qlbak"}, "نسخة احتياطية من Quillora"};
inline const FileFilter kDiagnosticReport{"Diagnostic report", {"json"}, "تقرير التشخيص"};
inline const FileFilter kPdf{"PDF", {"pdf"}, "مستند PDF"};
inline const FileFilter kHtmlPage{"HTML", {"html"}, "صفحة HTML"};
inline constexpr const char* kDiagnosticReportName = "quillora-diagnostic-report.json";
}  // namespace dialog_filters

// The filter's name in `lang`.
const std::string& filter_name(const FileFilter& filter, vx::db::Lang lang);

// `name` as a file name a dialog may propose: each character below 32, from
// 127 to 159 and each of < > : " / \ | ? * made "_". Nothing else changes.
std::string file_name_text(std::string_view name);

using PathAnswer = std::function<void(std::expected<std::optional<std::filesystem::path>, AppError>)>;
using PathsAnswer = std::function<void(std::expected<std::vector<std::filesystem::path>, AppError>)>;

// One file, with one filter. Nothing when cancelled.
void ask_open_path(App& app, std::string title, FileFilter filter, PathAnswer done);
// Several files of any type. Empty when cancelled.
void ask_open_paths(App& app, std::string title, PathsAnswer done);
// Several image files (the clinical image filter). Empty when cancelled.
void ask_image_paths(App& app, std::string title, PathsAnswer done);
// One folder. Nothing when cancelled.
void ask_folder_path(App& app, std::string title, PathAnswer done);
// A file to save, proposing `default_name`. Nothing when cancelled.
void ask_save_path(App& app, std::string title, std::string default_name, FileFilter filter, PathAnswer done);
// The same with no filter: every file is shown and the name is kept as given.
void ask_save_path(App& app, std::string title, std::string default_name, PathAnswer done);

// A "file://" URL of a local file is answered as that file's path. Every
// answer fails with Internal "not a file path" when the dialog handed back an
// entry that is neither a file-system path nor such a URL, and with Internal
// carrying the dialog's own failure text when it could not be shown.

// The same dialogs as answer_after_dialog asks them (cancelled: null).
NativeDialog<std::filesystem::path> open_path_dialog(std::string title, FileFilter filter);
NativeDialog<std::filesystem::path> folder_dialog(std::string title);
NativeDialog<std::filesystem::path> save_path_dialog(std::string title, std::string default_name, FileFilter filter);
NativeDialog<std::filesystem::path> save_path_dialog(std::string title, std::string default_name);
// Never cancelled: an empty list is what the user picked.
NativeDialog<std::vector<std::filesystem::path>> open_paths_dialog(std::string title);
NativeDialog<std::vector<std::filesystem::path>> image_paths_dialog(std::string title);

}  // namespace vx::app
