#pragma once
// The ZIP container of a written workbook: entries one after another, each a
// local header, its name and its data (deflated at level 6, or stored when
// 64 bytes or shorter), then the central directory and the end record. Fixed
// dates and no extra fields, so the same parts always give the same bytes.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vx/xlsx/error.hpp"

struct libdeflate_compressor;

namespace vx::xlsx {

class ZipWriter {
 public:
  // Appends one entry; BrokenFile when the part or the archive would reach
  // 4 GiB, which the container cannot record without ZIP64.
  XlStatus add_entry(std::string_view name, std::string_view data);

  // The archive with its central directory and end record.
  std::expected<std::string, XlError> finish() &&;

 private:
  struct Record {
    std::string name;
    std::uint16_t method;
    std::uint32_t crc32;
    std::uint32_t compressed_size;
    std::uint32_t size;
    std::uint32_t offset;
  };
  struct CompressorFree {
    void operator()(::libdeflate_compressor* c) const;
  };
  // One compressor for every entry: setting one up costs more than
  // compressing a small part.
  std::unique_ptr<::libdeflate_compressor, CompressorFree> compressor_;
  std::string out_;
  std::vector<Record> records_;
};

}  // namespace vx::xlsx
