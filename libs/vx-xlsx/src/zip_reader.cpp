/*
 * Reads a ZIP archive held in memory. open_zip_archive finds the end record, walks the central
 * directory and checks each listed entry against the limits before anything is unpacked.
 * read_zip_entry_data later unpacks one entry on demand and verifies its checksum. Sizes, method
 * and checksum come from the central directory; the local header only tells where the data starts.
 * Numbers read from the archive are added in 64 bits, so the bounds checks cannot wrap.
 */
#include "vx/xlsx/zip_reader.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <unordered_set>

#include "char_codes.hpp"
#include "little_endian.hpp"
#include "vx/xlsx/xml.hpp"

namespace vx::xlsx {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kLocalSignature = 0x04034B50;
// Sizes of the fixed part of each record; names, extra fields and comments of variable length
// follow it.
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
// The comment length is a 16-bit field, which limits how far from the end the end record can
// start.
constexpr std::size_t kLongestComment = 65'535;
constexpr std::uint64_t kRatioFloor = 1'048'576;  // smaller entries may compress any amount
constexpr std::uint64_t kMaxInitialBuffer = 16u << 20;

std::unexpected<XlError> fail(XlError e) { return std::unexpected(e); }

// A name a package part may have: not empty, relative, no '\', ':' or NUL,
// no ".." component.
bool is_valid_entry_name(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  // The length is given because the NUL would otherwise end the literal after two characters.
  if (name.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) return false;
  std::size_t from = 0;
  for (;;) {
    const std::size_t slash = name.find('/', from);
    // Compares whole components: "a/../b" is refused, "a..b" is allowed.
    if (name.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from) == "..") return false;
    if (slash == std::string_view::npos) return true;
    from = slash + 1;
  }
}

// Sets the length of `out` to `n`, keeping its bytes and leaving the new ones
// unwritten: inflate fills them, so zeroing them first would be wasted work.
void resize_for_output(std::string& out, std::size_t n) {
  out.resize_and_overwrite(n, [](char*, std::size_t length) { return length; });
}

std::expected<std::string, XlError> inflate_entry(std::string_view data, std::uint64_t size) {
  z_stream stream{};
  // Negative window bits select raw deflate data, as ZIP entries carry no zlib header.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return fail(XlError::BrokenFile);
  // Frees the zlib state on every way out of the function.
  struct Closer {
    z_stream* s;
    ~Closer() { inflateEnd(s); }
  } closer{&stream};
  // At most one byte past the declared size is produced: enough to tell that
  // the entry is longer than it says, never more.
  const std::uint64_t limit = size + 1;
  std::string out;
  // A declared size is taken on trust only up to 16 MiB; once that much has
  // really come out of the stream, the rest is taken in one step, as the
  // size is already bounded by max_entry_bytes and the ratio. Doubling
  // instead copied the output at every step.
  resize_for_output(out, static_cast<std::size_t>(std::min(limit, kMaxInitialBuffer)));
  std::uint64_t produced = 0;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  std::uint64_t input_left = data.size();
  for (;;) {
    // Happens at most once: an entry of 40 MiB starts with 16 MiB and then goes straight to 40 MiB
    // and one byte. There is always room after this, because reaching `limit` has already ended
    // the loop.
    if (produced == out.size()) resize_for_output(out, static_cast<std::size_t>(limit));
    const auto room = std::min<std::uint64_t>(out.size() - produced, UINT32_MAX);
    // Set again in each round, since resizing may have moved the buffer.
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    stream.avail_out = static_cast<uInt>(room);
    // zlib counts input in 32 bits, so longer data is fed in chunks. next_in needs no reset:
    // inflate leaves it at the start of the next chunk.
    if (stream.avail_in == 0 && input_left > 0) {
      const auto chunk = std::min<std::uint64_t>(input_left, UINT32_MAX);
      stream.avail_in = static_cast<uInt>(chunk);
      input_left -= chunk;
    }
    const int rc = inflate(&stream, Z_NO_FLUSH);
    produced += room - stream.avail_out;
    if (rc == Z_STREAM_END) break;
    // Z_BUF_ERROR alone only means no progress was made. It is a broken stream when no input is
    // left although there was still room for output.
    if (rc == Z_BUF_ERROR && stream.avail_in == 0 && input_left == 0 && stream.avail_out > 0) {
      return fail(XlError::BrokenFile);  // the stream is cut short
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) return fail(XlError::BrokenFile);
    if (produced >= limit) return fail(XlError::TooMuchData);
  }
  // Catches a stream that ended with too few bytes as well as one that produced the extra byte.
  if (produced != size) return fail(XlError::TooMuchData);
  out.resize(static_cast<std::size_t>(produced));
  return out;
}

}  // namespace

std::expected<ZipArchive, XlError> open_zip_archive(std::string_view bytes, const ReadLimits& limits) {
  const std::size_t n = bytes.size();
  if (n < kEndSize) return fail(XlError::BrokenFile);
  // The first end record from the end wins, whatever follows it.
  std::size_t end = 0;
  bool found = false;
  // The end record is sought only where it can start: its own 22 bytes and the longest comment
  // before the end.
  const std::size_t lowest = n > kEndSize + kLongestComment ? n - kEndSize - kLongestComment : 0;
  // Starts one too high because the condition lowers `at` before the body uses it. The body thus
  // sees n - 22 down to `lowest`, offset 0 included, without an unsigned value going below zero.
  // For n = 22 it looks at offset 0 only.
  for (std::size_t at = n - kEndSize + 1; at-- > lowest;) {
    if (read_u32(bytes, at) == kEndSignature) {
      end = at;
      found = true;
      break;
    }
  }
  if (!found) return fail(XlError::BrokenFile);
  const std::uint16_t disk = read_u16(bytes, end + 4);
  const std::uint16_t directory_disk = read_u16(bytes, end + 6);
  const std::uint16_t entries_here = read_u16(bytes, end + 8);
  const std::uint16_t entries_total = read_u16(bytes, end + 10);
  const std::uint64_t directory_size = read_u32(bytes, end + 12);
  const std::uint64_t directory_offset = read_u32(bytes, end + 16);
  // A Zip64 locator is 20 bytes long and sits directly before the end record. A field with all
  // bits set means the real number is in the Zip64 records, which are not read here.
  if ((end >= 20 && read_u32(bytes, end - 20) == kZip64LocatorSignature) || entries_total == 0xFFFF ||
      directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF) {
    return fail(XlError::UnsupportedFormat);
  }
  if (disk != 0 || directory_disk != 0 || entries_here != entries_total) return fail(XlError::BrokenFile);
  // Tested before the reserve below, so the declared count cannot ask for more memory than the
  // limit allows.
  if (entries_total > limits.max_entries) return fail(XlError::TooMuchData);
  // The directory must end at or before the end record.
  if (end < directory_offset + directory_size) return fail(XlError::BrokenFile);

  ZipArchive archive{bytes, {}};
  archive.entries.reserve(entries_total);
  std::unordered_set<std::string> names;
  std::uint64_t total = 0;
  std::uint64_t at = directory_offset;
  for (std::uint32_t i = 0; i < entries_total; ++i) {
    if (at + kCentralSize > n || read_u32(bytes, at) != kCentralSignature) return fail(XlError::BrokenFile);
    const std::uint16_t flags = read_u16(bytes, at + 8);
    ZipEntry entry;
    entry.method = read_u16(bytes, at + 10);
    entry.crc32 = read_u32(bytes, at + 16);
    entry.compressed_size = read_u32(bytes, at + 20);
    entry.uncompressed_size = read_u32(bytes, at + 24);
    const std::uint64_t name_length = read_u16(bytes, at + 28);
    const std::uint64_t extra_length = read_u16(bytes, at + 30);
    const std::uint64_t comment_length = read_u16(bytes, at + 32);
    entry.local_header_offset = read_u32(bytes, at + 42);
    if (at + kCentralSize + name_length > n) return fail(XlError::BrokenFile);
    // The name is repaired before it is checked and stored, so lookups and the duplicate test all
    // work on the repaired form.
    entry.name = replace_invalid_utf8(bytes.substr(at + kCentralSize, name_length));
    // Bit 0 marks an encrypted entry.
    if ((flags & 1) != 0) return fail(XlError::PasswordProtected);
    if (!is_valid_entry_name(entry.name)) return fail(XlError::BrokenFile);
    // 0 is stored and 8 is deflate.
    if (entry.method != 0 && entry.method != 8) return fail(XlError::UnsupportedFormat);
    if (entry.compressed_size == 0xFFFFFFFF || entry.uncompressed_size == 0xFFFFFFFF) {
      return fail(XlError::UnsupportedFormat);
    }
    if (entry.uncompressed_size > limits.max_entry_bytes) return fail(XlError::TooMuchData);
    // The max() avoids dividing by zero when the compressed size is declared as 0. For example, 2
    // MiB from 1 KiB is a ratio of 2048.
    if (entry.uncompressed_size > kRatioFloor &&
        entry.uncompressed_size / std::max<std::uint64_t>(entry.compressed_size, 1) > limits.max_ratio) {
      return fail(XlError::TooMuchData);
    }
    total += entry.uncompressed_size;  // each at most 32 bits: cannot wrap
    if (total > limits.max_total_bytes) return fail(XlError::TooMuchData);
    // Two entries with exactly the same name are refused, because a lookup could not tell which
    // one is meant.
    if (!names.insert(entry.name).second) return fail(XlError::BrokenFile);
    archive.entries.push_back(std::move(entry));
    at += kCentralSize + name_length + extra_length + comment_length;
  }
  return archive;
}

// An exact match wins at once, wherever it stands in the list. Otherwise a match that differs only
// in ASCII case is accepted if it is the only one, so "XL/Workbook.xml" is found as
// "xl/workbook.xml". The result points into archive.entries.
const ZipEntry* find_zip_entry(const ZipArchive& archive, std::string_view name) {
  const ZipEntry* folded = nullptr;
  std::size_t folded_count = 0;
  for (const ZipEntry& e : archive.entries) {
    if (e.name == name) return &e;
    if (same_ignoring_ascii_case(e.name, name) && folded_count++ == 0) folded = &e;
  }
  // Several names that differ from it only in case: none is the one meant.
  return folded_count == 1 ? folded : nullptr;
}

bool has_zip_entry(const ZipArchive& archive, std::string_view name) { return find_zip_entry(archive, name) != nullptr; }

// A missing entry is not an error: it gives an empty optional. An error means that the entry
// exists but could not be read.
std::expected<std::optional<std::string>, XlError> read_zip_entry(const ZipArchive& archive, std::string_view name) {
  const ZipEntry* found = find_zip_entry(archive, name);
  if (found == nullptr) return std::optional<std::string>{};
  auto data = read_zip_entry_data(archive, *found);
  if (!data) return std::unexpected(data.error());
  return std::optional<std::string>(std::move(*data));
}

std::expected<std::string, XlError> read_zip_entry_data(const ZipArchive& archive, const ZipEntry& entry) {
  const std::string_view bytes = archive.bytes;
  const std::uint64_t at = entry.local_header_offset;
  if (at + kLocalSize > bytes.size() || read_u32(bytes, at) != kLocalSignature) return fail(XlError::BrokenFile);
  // The name and extra lengths are read from the local header, as its extra field may differ in
  // length from the one in the central directory.
  const std::uint64_t start = at + kLocalSize + read_u16(bytes, at + 26) + read_u16(bytes, at + 28);
  if (start + entry.compressed_size > bytes.size()) return fail(XlError::BrokenFile);
  const std::string_view data = bytes.substr(start, entry.compressed_size);
  std::string out;
  if (entry.method == 0) {
    // Stored data is not packed, so its two sizes must agree.
    if (entry.compressed_size != entry.uncompressed_size) return fail(XlError::BrokenFile);
    out.assign(data);
  } else {
    auto inflated = inflate_entry(data, entry.uncompressed_size);
    if (!inflated) return std::unexpected(inflated.error());
    out = std::move(*inflated);
  }
  // Taken over the unpacked bytes, for stored and deflated entries alike.
  if (libdeflate_crc32(0, out.data(), out.size()) != entry.crc32) return fail(XlError::BrokenFile);
  return out;
}

}  // namespace vx::xlsx
