/*
 * Checks UUID text, version 7 generation, version 5 derivation and base64. Most version 7 tests
 * hand uuid7_next a state, a clock value and random bytes of their own, then read the timestamp
 * and counter back out of the id, so the results are exact. The thread test goes through
 * new_uuid7_text instead and can check only shape, order and uniqueness. The version 5 and base64
 * tests compare against fixed tables.
 */
#include "vx/core/ids.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace vx::core {
namespace {

// Malformed text is reported as a failure, but EXPECT does not stop the test, so value_or supplies
// a default id to go on with.
Uuid uuid(std::string_view text) {
  auto id = parse_uuid(text);
  EXPECT_TRUE(id.has_value()) << text;
  return id.value_or(Uuid{});
}

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// The 42-bit counter as laid out in bytes 6-11.
std::uint64_t counter_of(const Uuid& id) {
  const auto& b = id.bytes;
  // The masks drop the version (high half of byte 6) and the variant (top two bits of byte 8),
  // leaving 4 + 8 + 6 + 8 + 8 + 8 = 42 bits.
  return (std::uint64_t{b[6] & 0x0fu} << 38) | (std::uint64_t{b[7]} << 30) | (std::uint64_t{b[8] & 0x3fu} << 24) |
         (std::uint64_t{b[9]} << 16) | (std::uint64_t{b[10]} << 8) | b[11];
}

std::uint64_t timestamp_of(const Uuid& id) {
  std::uint64_t ts = 0;
  // Most significant byte first: 2,000 is stored with 07 d0 in bytes 4 and 5, and (0x07 << 8) |
  // 0xd0 gives 2,000 again.
  for (int i = 0; i < 6; ++i) ts = (ts << 8) | id.bytes[i];
  return ts;
}

void expect_v7_shape(const std::string& text) {
  // ASSERT leaves the helper here on a wrong length, so the fixed positions read below exist.
  ASSERT_EQ(text.size(), 36u) << text;
  EXPECT_EQ(text[14], '7') << text;
  // Position 19 is the high digit of byte 8. The variant fixes its top two bits to 10, which
  // leaves 8, 9, a and b.
  EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
  for (const char c : text) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << text;
}

TEST(UuidText, RoundTripsAndRefusesMalformedText) {
  const std::string text = "0190a2b4-5c6d-7e8f-9012-3456789abcde";
  EXPECT_EQ(uuid_to_text(uuid(text)), text);
  // Upper-case input is accepted, but the text comes back in lower case.
  EXPECT_EQ(uuid_to_text(uuid("0190A2B4-5C6D-7E8F-9012-3456789ABCDE")), text);
  for (const std::string_view bad : {"", "0190a2b4-5c6d-7e8f-9012-3456789abcd", "0190a2b4-5c6d-7e8f-9012-3456789abcdef",
                                     "0190a2b45c6d7e8f90123456789abcde", "0190a2b4-5c6d-7e8f-9012_3456789abcde",
                                     "0190a2b4-5c6d-7e8f-9012-3456789abcdg", "{190a2b4-5c6d-7e8f-9012-3456789abcde"}) {
    EXPECT_FALSE(parse_uuid(bad).has_value()) << bad;
  }
}

TEST(Uuid7, SameMillisecondCountsUpInCallOrder) {
  Uuid7State state;
  Uuid7Random random{};
  // Byte 5 is the lowest byte of the counter seed, so the first id counts 5. The second call falls
  // in the same millisecond and gets 6, although it is passed the same random bytes.
  random[5] = 5;
  const Uuid a = uuid7_next(state, 1'700'000'000'000, random);
  const Uuid b = uuid7_next(state, 1'700'000'000'000, random);
  EXPECT_LT(a, b);
  // Fixed-width lower-case hex sorts like the bytes it stands for, so ids kept as text stay in
  // creation order too.
  EXPECT_LT(uuid_to_text(a), uuid_to_text(b));
  EXPECT_EQ(counter_of(a), 5u);
  EXPECT_EQ(counter_of(b), 6u);
  EXPECT_EQ(timestamp_of(a), 1'700'000'000'000u);
  expect_v7_shape(uuid_to_text(a));
}

TEST(Uuid7, ClockSteppingBackKeepsIdsIncreasing) {
  Uuid7State state;
  Uuid7Random random{};
  const Uuid a = uuid7_next(state, 2'000, random);
  const Uuid b = uuid7_next(state, 1'000, random);  // clock went back a second
  const Uuid c = uuid7_next(state, 1'500, random);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  // The state holds on to the highest millisecond used, so both later ids stay in 2,000 and are
  // told apart by the counter alone.
  EXPECT_EQ(timestamp_of(b), 2'000u);
  EXPECT_EQ(timestamp_of(c), 2'000u);
}

TEST(Uuid7, NewMillisecondSeedsCounterWithFortyOneRandomBits) {
  Uuid7State state;
  Uuid7Random random;
  random.fill(0xff);
  const Uuid a = uuid7_next(state, 10, random);
  // With the top bit clear, even the highest seed leaves 2^41 further steps in that millisecond
  // before the 42-bit counter is full.
  EXPECT_EQ(counter_of(a), (std::uint64_t{1} << 41) - 1);  // top counter bit stays 0
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a.bytes[12 + i], 0xff);
  expect_v7_shape(uuid_to_text(a));
}

TEST(Uuid7, CounterOverflowMovesToNextMillisecond) {
  // The last id was made in millisecond 10 with the counter at its highest value, so another id
  // for 10 cannot count up.
  Uuid7State state{10, (std::uint64_t{1} << 42) - 1};
  Uuid7Random random{};
  random[5] = 3;
  const Uuid a = uuid7_next(state, 10, random);
  // The timestamp runs one ahead of the clock, which still says 10, and the counter starts again
  // from the random seed 3. The id therefore still sorts after the one before it.
  EXPECT_EQ(timestamp_of(a), 11u);
  EXPECT_EQ(counter_of(a), 3u);
}

TEST(Uuid7, FourThreadsMakeUniqueIdsIncreasingPerThread) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 25'000;
  // Sized before the threads start and not resized after, so each thread can fill its own inner
  // vector without a lock.
  std::vector<std::vector<std::string>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads are running.
    threads.emplace_back([&made, t] {
      made[t].reserve(kPerThread);
      for (int i = 0; i < kPerThread; ++i) made[t].push_back(new_uuid7_text());
    });
  }
  for (auto& th : threads) th.join();

  std::vector<std::string> all;
  for (const auto& ids : made) {
    // Order is promised only within one thread; ids of different threads may interleave in any
    // way.
    for (std::size_t i = 1; i < ids.size(); ++i) ASSERT_LT(ids[i - 1], ids[i]);
    all.insert(all.end(), ids.begin(), ids.end());
  }
  expect_v7_shape(all.front());
  std::sort(all.begin(), all.end());
  // Sorting puts equal ids side by side, so finding no equal neighbours shows that all 100,000
  // differ.
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

TEST(UuidV5, EqualsTheRfcNameBasedConstruction) {
  // Reference values of the RFC construction (SHA-1 of namespace bytes and name).
  const Uuid dns = uuid("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  const Uuid org = uuid("0190a2b4-5c6d-7e8f-9012-3456789abcde");
  // Differs from org in the last digit alone, so the two "timezone" rows below show that the
  // organisation takes part in the hash.
  const Uuid other_org = uuid("0190a2b4-5c6d-7e8f-9012-3456789abcdf");
  struct Case {
    Uuid got;
    std::string_view want;
  };
  const Case cases[] = {
      {uuid_v5(dns, "python.org"), "886313e1-3b8a-5372-9b90-0c9aee199e5d"},
      {uuid_v5(dns, "www.example.com"), "2ed6657d-e927-568b-95e1-2665a8aea6a2"},
      {setting_row_id(org, "timezone"), "1e14879d-6ba2-5a77-a0e8-d44f1c16d205"},
      {setting_row_id(other_org, "timezone"), "1730ee61-6033-5b0c-bbc4-83b7ffe11a38"},
      // The key is taken as passed: no case folding.
      {setting_row_id(org, "Timezone"), "be62e709-7217-55b2-a2d2-868884be69c9"},
  };
  for (const auto& c : cases) EXPECT_EQ(uuid_to_text(c.got), c.want);
}

TEST(UuidV5, PairIdDoesNotDependOnOrder) {
  const Uuid org = uuid("0190a2b4-5c6d-7e8f-9012-3456789abcde");
  const Uuid a = uuid("0190a2b4-0000-7000-8000-000000000001");
  const Uuid b = uuid("0190a2b4-0000-7000-8000-000000000002");
  EXPECT_EQ(uuid_to_text(pair_row_id(org, "dup", a, b)), "6a016439-c804-5e61-a16e-d576ac05e9e5");
  // Swapping the two ids must give the same row id, so a pair found from either side lands on one
  // row. The kind still separates rows, as the next check shows.
  EXPECT_EQ(pair_row_id(org, "dup", b, a), pair_row_id(org, "dup", a, b));
  EXPECT_NE(pair_row_id(org, "schedconf", a, b), pair_row_id(org, "dup", a, b));
  EXPECT_EQ(uuid_to_text(pair_row_id(org, "schedconf", a, a)), "4a2c5635-be73-5c5f-b255-722c5caa7725");
}

TEST(Base64, EncodesBothForms) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    Base64Alphabet alphabet;
    bool padded;
    std::string_view text;
  };
  // The bytes fb ff split into the six-bit groups 62, 63 and 60. The first two are the only values
  // whose characters differ between the alphabets: "+/" in one, "-_" in the other.
  const Case cases[] = {
      {bytes_of(""), Base64Alphabet::Standard, true, ""},
      {bytes_of("abc"), Base64Alphabet::Standard, true, "YWJj"},
      {bytes_of("ab"), Base64Alphabet::Standard, true, "YWI="},
      {bytes_of("a"), Base64Alphabet::Standard, true, "YQ=="},
      {bytes_of("a"), Base64Alphabet::Standard, false, "YQ"},
      {{0xfb, 0xff}, Base64Alphabet::UrlSafe, false, "-_8"},
      {{0xfb, 0xff}, Base64Alphabet::Standard, true, "+/8="},
      {{0xfb, 0xff, 0xbf}, Base64Alphabet::UrlSafe, true, "-_-_"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode_with_alphabet(c.bytes, c.alphabet, c.padded), c.text);
    auto back = base64_decode_with_alphabet(c.text, c.alphabet, c.padded);
    ASSERT_TRUE(back.has_value()) << c.text;
    EXPECT_EQ(*back, c.bytes) << c.text;
  }
}

TEST(Base64, DecodingIsStrict) {
  struct Case {
    std::string_view text;
    Base64Alphabet alphabet;
    bool padded;
    Base64Error error;
  };
  // Each wrong text has one expected error. TrailingBits means that unused low bits of the last
  // character are not zero: in "YR==" R is 17, or 010001, and only its top two bits carry data.
  // Without this rule "YQ==" and "YR==" would decode to the same byte.
  const Case cases[] = {
      {"YWI", Base64Alphabet::Standard, true, Base64Error::Length},
      {"YWI==", Base64Alphabet::Standard, true, Base64Error::Length},
      {"YQ===", Base64Alphabet::Standard, true, Base64Error::Length},
      {"Y===", Base64Alphabet::Standard, true, Base64Error::Padding},
      {"====", Base64Alphabet::Standard, true, Base64Error::Padding},
      {"YWJ=", Base64Alphabet::Standard, true, Base64Error::TrailingBits},
      {"YR==", Base64Alphabet::Standard, true, Base64Error::TrailingBits},
      {"Y", Base64Alphabet::UrlSafe, false, Base64Error::Length},
      {"-_8=", Base64Alphabet::UrlSafe, false, Base64Error::Character},
      {"-_9", Base64Alphabet::UrlSafe, false, Base64Error::TrailingBits},
      {"+/8=", Base64Alphabet::UrlSafe, true, Base64Error::Character},
      {"-_8=", Base64Alphabet::Standard, true, Base64Error::Character},
      {"YW=j", Base64Alphabet::Standard, true, Base64Error::Character},
      {"YW J", Base64Alphabet::Standard, false, Base64Error::Character},
      {"YWJj\nYQ", Base64Alphabet::Standard, false, Base64Error::Character},
  };
  for (const auto& c : cases) {
    auto r = base64_decode_with_alphabet(c.text, c.alphabet, c.padded);
    // error() may be read only when there is no value, so a text decoded by mistake must stop the
    // test here.
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace vx::core
