// A picked file as the migration reads it: bytes through the workbook
// reader, the start sheet, and the preview with its guess of every sheet
// without a header row and with header rows 0 to 12. Every preview's JSON
// must be valid UTF-8, and a preview past the last sheet must be refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "commands/dataio/migrate_json.hpp"
#include "vx/dataio/migrate_session.hpp"
#include "vx/xlsx/workbook_reader.hpp"

namespace {

void check_view(vx::dataio::MigrationSession& session, std::size_t sheet, std::optional<std::uint32_t> header_row) {
  auto preview = vx::dataio::sheet_preview_with_guess(session, sheet, header_row);
  if (!preview) std::abort();
  // A text that is not UTF-8 makes the strict writer throw.
  try {
    (void)vx::app::sheet_preview_to_json(*preview).dump();
  } catch (...) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto book = vx::xlsx::read_workbook_bytes(bytes, "picked.xlsx", vx::xlsx::ReadLimits{});
  if (!book) return 0;
  vx::dataio::MigrationSession session;
  session.file_name = book->file_name;
  session.sheets = std::move(book->sheets);
  const std::size_t start = vx::dataio::migration_start_sheet(session.sheets);
  if (!session.sheets.empty() && start >= session.sheets.size()) std::abort();
  if (session.sheets.empty()) {
    if (vx::dataio::sheet_preview_with_guess(session, 0, std::nullopt)) std::abort();
    return 0;
  }
  for (std::size_t s = 0; s < session.sheets.size(); ++s) {
    check_view(session, s, std::nullopt);
    for (std::uint32_t h = 0; h <= 12; ++h) check_view(session, s, h);
  }
  if (vx::dataio::sheet_preview_with_guess(session, session.sheets.size(), std::nullopt)) std::abort();
  return 0;
}
