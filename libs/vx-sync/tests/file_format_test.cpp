/*
 * Pins down the head of a sync file byte by byte: eight magic bytes, a four-byte length and a JSON
 * manifest. One sample manifest and its exact JSON text anchor the tests; helpers wrap that text
 * into files or edit one part of it, and the reader must give back the expected manifest or refuse
 * with one error kind. A counting reader and a real file descriptor then show how far the reader
 * goes into its input. The sample manifest, its JSON and the patterns searched for in that JSON
 * depend on each other and must change together.
 */
#include "vx/sync/file_format.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include "cbor_bytes.hpp"

namespace vx::sync {
namespace {

using testing::Bytes;

// The vector is given with dev-b first while kSampleJson has dev-a first, so the expected order
// comes from the keys and not from the order of insertion.
Manifest sample_manifest() {
  Manifest m;
  m.org_id = "org-1";
  m.wrapped_odk = "56585731ab";
  m.sender_device = "dev-a";
  m.sender_name = "Reception";
  m.schema_version = 20;
  m.kind = BatchKind::Delta;
  m.created_at = 1765800000000;
  m.row_count = 12;
  m.sender_vv = {{"dev-b", 4}, {"dev-a", 9}};
  return m;
}

// Compared byte for byte with the writer's output, so spacing and key order count. The reading
// cases also search this text for their patterns.
const std::string kSampleJson =
    R"({"format":"tallow-mere-sync","orgId":"org-1","wrappedOdk":"56585731ab","senderDevice":"dev-a",)"
    R"("senderName":"Reception","schemaVersion":20,"kind":"Delta","createdAt":1765800000000,"rowCount":12,)"
    R"("senderVv":{"dev-a":9,"dev-b":4}})";

// The magic, a length field of `h` and `text`.
Bytes file_of(std::uint32_t h, std::string_view text) {
  Bytes out(kSyncFileMagic.begin(), kSyncFileMagic.end());
  // Lowest byte first: 1'048'577 is 0x00100001 and is written as 01 00 10 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(h >> (8 * i)));
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

// States the true length. The form with `h` exists for heads whose length field disagrees with the
// text.
Bytes file_of(std::string_view text) { return file_of(static_cast<std::uint32_t>(text.size()), text); }

// The sample's JSON with `from` replaced by `to`.
std::string edited(std::string_view from, std::string_view to) {
  std::string text = kSampleJson;
  const auto at = text.find(from);
  // Only the first match is replaced. If the pattern is not in the sample, this check names it and
  // the replace below throws, so a stale pattern cannot pass as an unedited sample.
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

TEST(SyncFileHead, WritesTheManifestCompactInKeyOrder) {
  EXPECT_EQ(manifest_json(sample_manifest()), kSampleJson);
  Manifest nameless = sample_manifest();
  nameless.sender_name.reset();
  // A manifest without a name still writes the key, with null. The reader takes null and a
  // left-out key alike.
  EXPECT_NE(manifest_json(nameless)->find(R"("senderName":null,)"), std::string::npos);

  auto head = encode_sync_file_head(sample_manifest());
  ASSERT_TRUE(head);
  // Equality of the whole buffer also shows that nothing is written after the JSON.
  EXPECT_EQ(*head, file_of(kSampleJson));

  Manifest broken = sample_manifest();
  // 0xC3 opens a two-byte UTF-8 sequence, and 0x28 is no continuation byte. Writing such text is
  // an Internal error, while reading it from a file is NotFile.
  broken.org_id = "\xC3\x28";
  auto refused = manifest_json(broken);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is(SyncErrorKind::Internal));
}

TEST(SyncFileHead, ReadsHeadsByTheReadingRules) {
  const Manifest m = sample_manifest();
  // Works on a copy, so no case sees another's change to the manifest.
  auto changed = [&](std::function<void(Manifest&)> change) {
    Manifest copy = m;
    change(copy);
    return copy;
  };
  const auto unnamed = changed([](Manifest& x) { x.sender_name.reset(); });
  std::string padded = kSampleJson;
  // Trailing spaces are legal JSON whitespace, so the header grows to exactly 1'048'576 bytes
  // without changing its meaning. The limit itself is accepted and one byte more is refused.
  padded.resize(1'048'576, ' ');
  struct Case {
    std::string name;
    Bytes file;
    std::optional<Manifest> expected;  // none: sync_not_file
  };
  // Many cases sit in pairs on the two sides of a rule: rowCount 2^64 - 1 is read and 2^64
  // refused, createdAt -2^63 is read and 2^63 refused. Duplicates depend on where they stand:
  // orgId twice is refused, a repeated device in senderVv keeps the later value, and an unknown
  // key is skipped with whatever is nested in it.
  const std::vector<Case> cases = {
      {"as written", file_of(kSampleJson), m},
      {"a header of exactly 1 MiB", file_of(padded), m},
      {"a header length of 1 MiB + 1", file_of(1'048'577, kSampleJson), std::nullopt},
      {"a header length of 0", file_of(0, ""), std::nullopt},
      {"fewer than 12 bytes", Bytes(kSyncFileMagic.begin(), kSyncFileMagic.end()), std::nullopt},
      {"magic ending 01 01", [] { Bytes b = file_of(kSampleJson); b[7] = 0x01; return b; }(), std::nullopt},
      {"a header shorter than its length", file_of(static_cast<std::uint32_t>(kSampleJson.size() + 1), kSampleJson),
       std::nullopt},
      {"an extra key", file_of(edited(R"("kind")", R"("note":{"a":[1,{"b":2,"b":3}]},"kind")")), m},
      {"orgId twice", file_of(edited(R"("kind")", R"("orgId":"org-1","kind")")), std::nullopt},
      {"no senderName", file_of(edited(R"("senderName":"Reception",)", "")), unnamed},
      {"senderName null", file_of(edited(R"("Reception")", "null")), unnamed},
      {"senderName a number", file_of(edited(R"("Reception")", "5")), std::nullopt},
      {"no wrappedOdk", file_of(edited(R"("wrappedOdk":"56585731ab",)", "")), std::nullopt},
      {"kind delta", file_of(edited(R"("Delta")", R"("delta")")), std::nullopt},
      {"kind Snapshot", file_of(edited(R"("Delta")", R"("Snapshot")")),
       changed([](Manifest& x) { x.kind = BatchKind::Snapshot; })},
      {"kind as an object", file_of(edited(R"("Delta")", R"({"Delta":null})")), std::nullopt},
      {"rowCount -1", file_of(edited(R"("rowCount":12)", R"("rowCount":-1)")), std::nullopt},
      {"rowCount 2^64 - 1", file_of(edited(R"("rowCount":12)", R"("rowCount":18446744073709551615)")),
       changed([](Manifest& x) { x.row_count = std::numeric_limits<std::uint64_t>::max(); })},
      {"rowCount 2^64", file_of(edited(R"("rowCount":12)", R"("rowCount":18446744073709551616)")), std::nullopt},
      {"createdAt 1.5", file_of(edited("1765800000000", "1.5")), std::nullopt},
      {"createdAt -2^63", file_of(edited("1765800000000", "-9223372036854775808")),
       changed([](Manifest& x) { x.created_at = std::numeric_limits<std::int64_t>::min(); })},
      {"createdAt 2^63", file_of(edited("1765800000000", "9223372036854775808")), std::nullopt},
      {"schemaVersion as a string", file_of(edited(R"("schemaVersion":20)", R"("schemaVersion":"20")")),
       std::nullopt},
      {"schemaVersion null", file_of(edited(R"("schemaVersion":20)", R"("schemaVersion":null)")), std::nullopt},
      {"a repeated key in senderVv keeps the later value",
       file_of(edited(R"({"dev-a":9,)", R"({"dev-a":1,"dev-a":9,)")), m},
      {"a senderVv value as text", file_of(edited(R"("dev-a":9)", R"("dev-a":"9")")), std::nullopt},
      {"spaces and a line break around the object", file_of("  " + kSampleJson + " \r\n\t"), m},
      {"another character after the object", file_of(kSampleJson + " x"), std::nullopt},
      {"a second object after it", file_of(kSampleJson + "{}"), std::nullopt},
      {"format tallow-mere-backup", file_of(edited("tallow-mere-sync", "tallow-mere-backup")), std::nullopt},
      {"no format", file_of(edited(R"("format":"tallow-mere-sync",)", "")), std::nullopt},
      {"an array", file_of("[" + kSampleJson + "]"), std::nullopt},
      {"text that is not UTF-8", file_of(edited("Reception", "Rec\xC3\x28")), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryReader reader(c.file);
    auto head = read_sync_file_header(reader);
    // A mismatch ends the whole test here, so the cases after it do not run; the trace names the
    // one that failed.
    ASSERT_EQ(head.has_value(), c.expected.has_value());
    if (head) {
      EXPECT_EQ(head->manifest, *c.expected);
      // These files end with their head, so the body starts at the file's size. For the padded
      // case that is 8 + 4 + 1'048'576 = 1'048'588.
      EXPECT_EQ(head->body_offset, c.file.size());
    } else {
      EXPECT_TRUE(head.error().is(SyncErrorKind::NotFile));
    }
  }
}

// Counts what it hands out, and fails when asked after `fail_after` bytes.
class CountingReader final : public ByteReader {
 public:
  // With the default limit `pos_` cannot reach the failure point, so the reader simply runs to the
  // end of its bytes.
  CountingReader(Bytes bytes, std::size_t fail_after = SIZE_MAX) : bytes_(std::move(bytes)), fail_after_(fail_after) {}
  std::expected<std::size_t, std::error_code> read_some(std::span<std::uint8_t> out) override {
    // Tested before the subtraction below, which keeps `fail_after_ - pos_` from wrapping around.
    if (pos_ >= fail_after_) return std::unexpected(std::make_error_code(std::errc::io_error));
    // A read may be short: it stops at the space offered, the end of the bytes or the failure
    // point. At the end of the bytes it returns 0 and no error.
    const std::size_t n = std::min({out.size(), bytes_.size() - pos_, fail_after_ - pos_});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), n, out.begin());
    pos_ += n;
    return n;
  }
  std::size_t consumed() const { return pos_; }

 private:
  Bytes bytes_;
  std::size_t fail_after_;
  std::size_t pos_ = 0;
};

TEST(SyncFileHead, ReadsNothingPastWhatItNeeds) {
  // A length past 1 MiB is refused before the header is read.
  CountingReader too_long(file_of(1'048'577, kSampleJson));
  EXPECT_FALSE(read_sync_file_header(too_long));
  // 8 bytes of magic and 4 of length, and none of the JSON.
  EXPECT_EQ(too_long.consumed(), 12u);

  // An i/o error is sync_not_file too.
  CountingReader failing(file_of(kSampleJson), 20);
  auto failed = read_sync_file_header(failing);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is(SyncErrorKind::NotFile));

  // On a real file the position is left at the stream length field.
  const auto path = std::filesystem::temp_directory_path() / ("vx-sync-head-" + std::to_string(getpid()));
  Bytes file = *encode_sync_file_head(sample_manifest());
  const std::size_t head_size = file.size();
  // A stream length of 5 with no stream behind it. The header reader must stop before these eight
  // bytes, so it never notices.
  file.insert(file.end(), {0x05, 0, 0, 0, 0, 0, 0, 0});
  {
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
    ::close(fd);
  }
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  FdReader reader(fd);
  auto head = read_sync_file_header(reader);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->manifest, sample_manifest());
  EXPECT_EQ(head->body_offset, head_size);
  // Seeking by 0 reports the descriptor's own position, which would lie past the head if the
  // reader had read ahead into a buffer.
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(head_size));
  ::close(fd);
  std::filesystem::remove(path);
}

TEST(SyncFileHead, JsonErrorsBecomeInternalWithTheirPosition) {
  EXPECT_EQ(json_error_text({"syntax error", 3, 14}).text(), "syntax error at line 3 column 14");
  EXPECT_EQ(json_error_text({"invalid UTF-8", 0, 0}).text(), "invalid UTF-8");
  EXPECT_TRUE(json_error_text({"x", 1, 1}).is(SyncErrorKind::Internal));
}

}  // namespace
}  // namespace vx::sync
