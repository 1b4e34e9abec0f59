#pragma once
// A small ZIP archive builder for reader tests whose records can lie: every
// field of the local header, the central directory and the end record may
// be replaced, entries may be left out of the data, and text may follow the
// end record.

#include <libdeflate.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "little_endian.hpp"

namespace vx::xlsx::testing {

struct TestEntry {
  std::string name;
  std::string data;  // uncompressed
  bool deflate = false;
  // Lies of the central directory record.
  std::optional<std::string> central_name;  // raw name bytes in the directory
  std::optional<std::uint16_t> flags;
  std::optional<std::uint16_t> method;
  std::optional<std::uint32_t> crc32;
  std::optional<std::uint32_t> compressed_size;
  std::optional<std::uint32_t> uncompressed_size;
  std::optional<std::uint32_t> local_offset;
  // Lies of the local header.
  std::optional<std::uint32_t> local_signature;
  std::string local_extra;
  std::optional<std::string> stream;  // replaces the stored or deflated bytes
};

struct TestZip {
  std::vector<TestEntry> entries;
  std::optional<std::uint16_t> disk, directory_disk, entries_here, entries_total;
  std::optional<std::uint32_t> directory_size, directory_offset;
  bool zip64_locator = false;
  std::string comment;        // after the end record, within its comment length
  std::string after_end;      // bytes after the whole archive, not counted as comment
  std::optional<std::uint16_t> comment_length;
};

inline std::string raw_deflate(const std::string& data, int level = 6) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  std::string out(libdeflate_deflate_compress_bound(c, data.size()), '\0');
  out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

inline std::uint32_t crc_of(const std::string& data) {
  return static_cast<std::uint32_t>(libdeflate_crc32(0, data.data(), data.size()));
}

inline std::string build_zip(const TestZip& zip) {
  std::string out;
  std::string directory;
  for (const TestEntry& e : zip.entries) {
    const std::string stream = e.stream ? *e.stream : e.deflate ? raw_deflate(e.data) : e.data;
    const auto offset = static_cast<std::uint32_t>(out.size());
    put_u32(out, e.local_signature.value_or(0x04034B50));
    put_u16(out, 20);
    put_u16(out, 0);
    put_u16(out, e.deflate ? 8 : 0);
    put_u16(out, 0);
    put_u16(out, 0x21);
    put_u32(out, 0xDEADBEEF);  // the reader ignores the local header's own fields
    put_u32(out, 0);
    put_u32(out, 0);
    put_u16(out, static_cast<std::uint32_t>(e.name.size()));
    put_u16(out, static_cast<std::uint32_t>(e.local_extra.size()));
    out += e.name;
    out += e.local_extra;
    out += stream;
    const std::string name = e.central_name.value_or(e.name);
    put_u32(directory, 0x02014B50);
    put_u16(directory, 20);
    put_u16(directory, 20);
    put_u16(directory, e.flags.value_or(0));
    put_u16(directory, e.method.value_or(e.deflate ? 8 : 0));
    put_u16(directory, 0);
    put_u16(directory, 0x21);
    put_u32(directory, e.crc32.value_or(crc_of(e.data)));
    put_u32(directory, e.compressed_size.value_or(static_cast<std::uint32_t>(stream.size())));
    put_u32(directory, e.uncompressed_size.value_or(static_cast<std::uint32_t>(e.data.size())));
    put_u16(directory, static_cast<std::uint32_t>(name.size()));
    put_u16(directory, 0);
    put_u16(directory, 0);
    put_u16(directory, 0);
    put_u16(directory, 0);
    put_u32(directory, 0);
    put_u32(directory, e.local_offset.value_or(offset));
    directory += name;
  }
  const auto directory_offset = static_cast<std::uint32_t>(out.size());
  out += directory;
  if (zip.zip64_locator) {
    put_u32(out, 0x07064B50);
    out.append(16, '\0');
  }
  const auto count = static_cast<std::uint32_t>(zip.entries.size());
  put_u32(out, 0x06054B50);
  put_u16(out, zip.disk.value_or(0));
  put_u16(out, zip.directory_disk.value_or(0));
  put_u16(out, zip.entries_here.value_or(count));
  put_u16(out, zip.entries_total.value_or(count));
  put_u32(out, zip.directory_size.value_or(static_cast<std::uint32_t>(directory.size())));
  put_u32(out, zip.directory_offset.value_or(directory_offset));
  put_u16(out, zip.comment_length.value_or(static_cast<std::uint32_t>(zip.comment.size())));
  out += zip.comment;
  out += zip.after_end;
  return out;
}

// A workbook package of the given sheets' worksheet parts, with the usual
// parts around them.
inline TestZip workbook_zip(const std::vector<std::string>& sheet_parts, std::string shared_strings = "",
                            std::string styles = "") {
  TestZip zip;
  std::string sheets;
  std::string rels;
  for (std::size_t i = 0; i < sheet_parts.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    sheets += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels += "<Relationship Id=\"rId" + n + "\" Type=\"http://x/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
  }
  zip.entries.push_back({.name = "[Content_Types].xml", .data = "<Types/>"});
  zip.entries.push_back({.name = "xl/workbook.xml", .data = "<workbook><sheets>" + sheets + "</sheets></workbook>",
                         .deflate = true});
  zip.entries.push_back({.name = "xl/_rels/workbook.xml.rels", .data = "<Relationships>" + rels + "</Relationships>"});
  if (!shared_strings.empty()) zip.entries.push_back({.name = "xl/sharedStrings.xml", .data = shared_strings});
  if (!styles.empty()) zip.entries.push_back({.name = "xl/styles.xml", .data = styles});
  for (std::size_t i = 0; i < sheet_parts.size(); ++i) {
    zip.entries.push_back(
        {.name = "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", .data = sheet_parts[i], .deflate = true});
  }
  return zip;
}

}  // namespace vx::xlsx::testing
