#pragma once
// The recovery sheet as a file: a self-printing HTML page in English and
// Arabic holding the clinic's names, its organisation id and the recovery
// code, the name the save dialog proposes for it, and the extension a chosen
// name without one gets. Pure functions; thread-safe.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/dialogs.hpp"
#include "shell/html_text.hpp"
#include "vx/db/clinic/org_keys.hpp"

namespace vx::app {

// The save dialog's one filter.
inline const FileFilter kRecoverySheetFilter = dialog_filters::kHtmlPage;

// The sheet document; every inserted value is escaped, absent names are empty.
std::string build_recovery_sheet_html(const vx::db::RecoverySheet& sheet);

// "Quillora-Recovery-<name>.html": the English name with each character other
// than an ASCII letter or digit turned into one "-", or "Clinic" without one.
std::string recovery_sheet_file_name(const std::optional<std::string>& org_name_en);

// The name the save dialog proposes for a name the interface gave (in its
// language): file_name_text of it, cut to at most 200 bytes at a character's
// start, with ".html" when it has no extension; recovery_sheet_file_name of
// `org_name_en` when it is blank.
std::string proposed_sheet_file_name(std::string_view given, const std::optional<std::string>& org_name_en);

// `chosen` with ".html" added when its file name has no extension (a name
// whose only dot is its first character has none); otherwise unchanged.
std::filesystem::path with_html_extension(std::filesystem::path chosen);

}  // namespace vx::app
