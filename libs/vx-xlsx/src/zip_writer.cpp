/*
 * Builds a ZIP archive in one growing string. Each add_entry appends a local header and the
 * entry's data and keeps a record of them; finish then writes the records out as the central
 * directory, followed by the end record. Sizes and offsets are 32-bit fields, so an archive that
 * would reach 4 GiB is refused.
 */
#include "vx/xlsx/zip_writer.hpp"

#include <libdeflate.h>

#include "little_endian.hpp"
#include "vx/xlsx/read_model.hpp"

namespace vx::xlsx {
namespace {

constexpr std::uint64_t kFourGiB = 1ull << 32;
constexpr std::size_t kLargestStored = 64;
constexpr int kLevel = 6;
// ZIP version 2.0, which deflate needs.
constexpr std::uint16_t kVersion = 20;
// Flag bit 11: the entry names are UTF-8.
constexpr std::uint16_t kUtf8Names = 0x0800;
constexpr std::uint16_t kDate1980 = 0x0021;  // 1 January 1980, time 0
// Readers (ours among them) refuse a part over 1 MiB that deflates past this
// ratio as a compression bomb: a part of one text repeated is stored instead.
constexpr std::uint64_t kRatioFloor = 1'048'576;
// Taken from the reader's default limits, so that the two sides agree.
constexpr std::uint64_t kMaxRatio = ReadLimits{}.max_ratio;

}  // namespace

void ZipWriter::CompressorFree::operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }

XlStatus ZipWriter::add_entry(std::string_view name, std::string_view data) {
  // Must precede the record below, which narrows the size to 32 bits.
  if (data.size() >= kFourGiB) return std::unexpected(XlError::BrokenFile);
  Record record{std::string(name), 0, 0, 0, static_cast<std::uint32_t>(data.size()), 0};
  record.crc32 = static_cast<std::uint32_t>(libdeflate_crc32(0, data.data(), data.size()));
  std::string compressed;
  std::string_view stored = data;
  if (data.size() > kLargestStored) {
    // Made for the first entry over 64 bytes and reused for later ones.
    if (!compressor_) compressor_.reset(libdeflate_alloc_compressor(kLevel));
    if (!compressor_) return std::unexpected(XlError::BrokenFile);
    // The bound is about the part's size: filled by the compressor alone, never cleared first.
    compressed.resize_and_overwrite(libdeflate_deflate_compress_bound(compressor_.get(), data.size()),
                                    [&](char* buf, std::size_t bound) {
                                      return libdeflate_deflate_compress(compressor_.get(), data.data(), data.size(),
                                                                         buf, bound);
                                    });
    // The compressor returns 0 when it fails, which leaves the string empty.
    if (compressed.empty()) return std::unexpected(XlError::BrokenFile);
    // The exact opposite of the reader's test, with the same integer division, so both round alike
    // at the limit. Otherwise the method stays 0 and the data goes in as it is.
    if (data.size() <= kRatioFloor || data.size() / compressed.size() <= kMaxRatio) {
      stored = compressed;
      record.method = 8;
    }
  }
  // Counts the 30-byte header, the name and the data. Nothing has been appended yet, so a refused
  // entry leaves the archive as it was.
  if (stored.size() >= kFourGiB || out_.size() + 30 + name.size() + stored.size() >= kFourGiB) {
    return std::unexpected(XlError::BrokenFile);
  }
  record.compressed_size = static_cast<std::uint32_t>(stored.size());
  // Noted before the header is written: the directory must point at the header, not at the data.
  record.offset = static_cast<std::uint32_t>(out_.size());
  put_u32(out_, 0x04034B50);
  put_u16(out_, kVersion);
  put_u16(out_, kUtf8Names);
  put_u16(out_, record.method);
  put_u16(out_, 0);
  put_u16(out_, kDate1980);
  put_u32(out_, record.crc32);
  put_u32(out_, record.compressed_size);
  put_u32(out_, record.size);
  put_u16(out_, static_cast<std::uint32_t>(name.size()));
  put_u16(out_, 0);
  out_.append(name);
  out_.append(stored);
  records_.push_back(std::move(record));
  return {};
}

// Callable only on an expiring writer, because it appends to the output and then moves it out.
std::expected<std::string, XlError> ZipWriter::finish() && {
  const std::uint64_t directory_offset = out_.size();
  for (const Record& r : records_) {
    put_u32(out_, 0x02014B50);
    // Written twice: the version that made the entry and the version needed to read it.
    put_u16(out_, kVersion);
    put_u16(out_, kVersion);
    put_u16(out_, kUtf8Names);
    put_u16(out_, r.method);
    put_u16(out_, 0);
    put_u16(out_, kDate1980);
    put_u32(out_, r.crc32);
    put_u32(out_, r.compressed_size);
    put_u32(out_, r.size);
    put_u16(out_, static_cast<std::uint32_t>(r.name.size()));
    put_u16(out_, 0);  // extra field
    put_u16(out_, 0);  // comment
    put_u16(out_, 0);  // disk
    put_u16(out_, 0);  // internal attributes
    put_u32(out_, 0);  // external attributes
    put_u32(out_, r.offset);
    out_.append(r.name);
  }
  const std::uint64_t directory_size = out_.size() - directory_offset;
  // Covers the 22 bytes of the end record and its 16-bit entry count before the casts below narrow
  // the values.
  if (out_.size() + 22 >= kFourGiB || records_.size() > 0xFFFF) return std::unexpected(XlError::BrokenFile);
  put_u32(out_, 0x06054B50);
  put_u16(out_, 0);
  put_u16(out_, 0);
  // The entries on this disk and the entries in total, equal in a one-disk archive;
  // open_zip_archive refuses an archive where they differ.
  put_u16(out_, static_cast<std::uint32_t>(records_.size()));
  put_u16(out_, static_cast<std::uint32_t>(records_.size()));
  put_u32(out_, static_cast<std::uint32_t>(directory_size));
  put_u32(out_, static_cast<std::uint32_t>(directory_offset));
  put_u16(out_, 0);
  return std::move(out_);
}

}  // namespace vx::xlsx
