#pragma once
// The naming rules of the sync file commands, shared with their tests.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "vx/sync/file.hpp"

namespace vx::app {

// "sync-YYYYMMDD-HHMM.qlsync" in Cairo time, whatever the clinic's zone.
std::string default_sync_file_name(std::int64_t now_ms);

// The chosen path with the extension "qlsync" (kept when it is one, ASCII case ignored).
std::filesystem::path with_sync_extension(const std::filesystem::path& chosen);

// The origins every file names, each at its lowest sequence.
vx::sync::VersionVector quick_export_base(const std::vector<vx::sync::SyncFileEntry>& files);

// This device's quick export file in `folder`.
std::filesystem::path quick_export_target(const std::filesystem::path& folder, const std::string& device_id);

}  // namespace vx::app
