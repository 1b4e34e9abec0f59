#pragma once
// Reading the ZIP container of a workbook package that came from outside:
// the end record, the central directory with every bound checked before
// anything is inflated, and single entries inflated to at most their
// declared size. Pure; any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/xlsx/error.hpp"
#include "vx/xlsx/read_model.hpp"

namespace vx::xlsx {

// One record of the central directory.
struct ZipEntry {
  std::string name;  // UTF-8, malformed sequences as U+FFFD
  std::uint16_t method = 0;  // 0 stored, 8 deflated
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t local_header_offset = 0;
};

// The file's bytes with its directory; the bytes are borrowed.
struct ZipArchive {
  std::string_view bytes;
  std::vector<ZipEntry> entries;  // directory order
};

// Reads the end record and the central directory of `bytes`.
std::expected<ZipArchive, XlError> open_zip_archive(std::string_view bytes, const ReadLimits& limits);

// The entry a package part name stands for: the one of exactly that name,
// else the only one whose name equals it without regard to ASCII case (part
// names are case-insensitive, and some writers change the case of a name
// their relationships spell otherwise); none when there is no such entry or
// several differ from it in case alone.
const ZipEntry* find_zip_entry(const ZipArchive& archive, std::string_view name);

// True when `find_zip_entry` finds an entry for this name.
bool has_zip_entry(const ZipArchive& archive, std::string_view name);

// The bytes of the entry `find_zip_entry` finds for `name`; none when there is
// no such entry. BrokenFile for a bad local header, a short stored entry, a
// corrupt stream or a CRC mismatch; TooMuchData when the data inflate to
// another length than declared.
std::expected<std::optional<std::string>, XlError> read_zip_entry(const ZipArchive& archive, std::string_view name);
// The bytes of an entry of `archive` already found, with the same errors.
std::expected<std::string, XlError> read_zip_entry_data(const ZipArchive& archive, const ZipEntry& entry);

}  // namespace vx::xlsx
