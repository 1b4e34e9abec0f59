/*
 * Tests how a 32-byte key is wrapped under a typed code and opened again. The code is normalised
 * and run through Argon2id with a salt and cost parameters, and the result protects the key. The
 * wrapped form carries costs, salt, nonce, ciphertext and tag, so opening it takes only those
 * bytes and the code. Round trips show that the two directions agree, while values made by other
 * tools fix the derivation and the byte layout. Failures fall into two kinds: Format for a bad
 * shape or bad costs, Decrypt for a wrong code or changed contents.
 */
#include "vx/core/key_wrap.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vx::core {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Small costs keep the tests fast; the default is exercised once below.
constexpr KdfParams FAST{64, 1, 1};
// Holds a 0 so that the tests can type it as the letter O.
constexpr const char* CODE = "7K3M-9QPZ-2XWD-HT4B-C8NV-0RAF";

std::array<std::uint8_t, 32> test_key() {
  std::array<std::uint8_t, 32> key{};
  // Gives the bytes a0 to bf, all different, so a swapped or shifted byte shows up in a
  // comparison.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0xA0 + i);
  return key;
}

Bytes as_vector(const SecretBytes& s) { return Bytes(s.span().begin(), s.span().end()); }

std::string hex(const SecretBytes& s) {
  std::string out;
  for (std::uint8_t b : s.span()) {
    // The high half comes first, so 0x1f is written as "1f".
    out += "0123456789abcdef"[b >> 4];
    out += "0123456789abcdef"[b & 15];
  }
  return out;
}

void put_u32le(Bytes& b, std::size_t at, std::uint32_t v) {
  // Lowest byte first whatever the host's byte order: 11 is written as 0b 00 00 00.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Reference outputs from the reference Argon2 command-line tool, e.g.
//   echo -n ABCDEFGH1JK1MN0PQRSTUVWX | argon2 saltsaltsaltsalt -id -t 1 -k 64 -p 1 -r
TEST(KeyWrap, DerivationMatchesReferenceArgon2id) {
  struct Case {
    const char* code;
    const char* salt;
    KdfParams params;
    const char* expected_hex;
  };
  const Case cases[] = {
      // The typed form is normalised before hashing.
      {"abcd efgh-ijkl mnop-qrst uvwx", "saltsaltsaltsalt", {64, 1, 1},
       "15c279f65856571b40ee793095d471288cb9861eff2a9b938f8afd9508f57297"},
      {"0123-4567-89AB-CDEF-GHJK-MNPQ", "0123456789abcdef", {32, 2, 2},
       "f1df6ce54e9e3960a8b7f543118c73fb3a52ae25d3d4958fa609bbe6c3fd7dec"},
  };
  for (const Case& c : cases) {
    std::array<std::uint8_t, WRAP_SALT_BYTES> salt{};
    // Copies a full salt length from the literal, so each salt in the table needs at least that
    // many characters.
    std::memcpy(salt.data(), c.salt, salt.size());
    auto key = derive_key_from_code(c.code, salt, c.params);
    ASSERT_TRUE(key) << c.code;
    EXPECT_EQ(hex(*key), c.expected_hex) << c.code;
  }
}

TEST(KeyWrap, DerivationChecksParameters) {
  const std::array<std::uint8_t, WRAP_SALT_BYTES> salt{};
  // Apart from the last row, each row breaks a limit while its other costs stay usable. For 17
  // lanes the memory is raised to 8 × 17 = 136 KiB, so that the rule of 8 KiB per lane cannot be
  // what refuses it.
  const KdfParams bad[] = {
      {64, 0, 1},                       // no pass
      {7, 1, 1},                        // below Argon2's minimum memory
      {64, 1, 0},                       // no lane
      {64, 1, 9},                       // m below 8 × p
      {64, 1, 0x1000000},               // beyond Argon2's lane limit
      {KDF_MAX_MEMORY_KIB + 1, 1, 1},   // over 1 GiB
      {64, KDF_MAX_PASSES + 1, 1},      // more than 10 passes
      {8 * 17, 1, KDF_MAX_LANES + 1},   // more than 16 lanes
      {0xFFFFFFFF, 0xFFFFFFFF, 1},      // absurd costs from a hostile file
  };
  for (const KdfParams& p : bad) {
    auto key = derive_key_from_code(CODE, salt, p);
    ASSERT_FALSE(key) << p.m << "," << p.t << "," << p.p;
    EXPECT_EQ(key.error(), CryptoError::Format) << p.m << "," << p.t << "," << p.p;
  }
  // The upper bounds themselves are accepted.
  EXPECT_TRUE(derive_key_from_code(CODE, salt, {8 * KDF_MAX_LANES, KDF_MAX_PASSES, KDF_MAX_LANES}));
}

TEST(KeyWrap, UnwrapsWithTheCodeAsTyped) {
  const auto key = test_key();
  auto wrapped = wrap_key_with_code(key, CODE, FAST);
  ASSERT_TRUE(wrapped);
  ASSERT_EQ(wrapped->size(), WRAPPED_KEY_BYTES);

  // Every form reduces to the same 24 characters. Spaces and tabs are dropped at the ends as well
  // as between the groups.
  const char* typed[] = {
      CODE,
      "7k3m-9qpz-2xwd-ht4b-c8nv-0raf",  // lower case
      "7K3M9QPZ2XWDHT4BC8NV0RAF",       // no hyphens
      "7K3M 9QPZ 2XWD HT4B C8NV 0RAF",  // spaces for hyphens
      "7K3M-9QPZ-2XWD-HT4B-C8NV-ORAF",  // O typed for 0
      " 7k3m\t9qpz-2xwd ht4b-c8nv-oraf ",
  };
  for (const char* code : typed) {
    auto unwrapped = unwrap_key_with_code(*wrapped, code);
    ASSERT_TRUE(unwrapped) << code;
    EXPECT_EQ(as_vector(*unwrapped), Bytes(key.begin(), key.end())) << code;
  }
}

TEST(KeyWrap, CodeWithIAndLTypedUnwraps) {
  const auto key = test_key();
  auto wrapped = wrap_key_with_code(key, "1111-0000-2222-3333-4444-5555", FAST);
  ASSERT_TRUE(wrapped);
  for (const char* code : {"IIII-OOOO-2222-3333-4444-5555", "llll-oooo-2222-3333-4444-5555", "iLlI-0o0O-2222-3333-4444-5555"}) {
    auto unwrapped = unwrap_key_with_code(*wrapped, code);
    ASSERT_TRUE(unwrapped) << code;
    EXPECT_EQ(as_vector(*unwrapped), Bytes(key.begin(), key.end()));
  }
}

TEST(KeyWrap, WrongCodeOrChangedBytesIsDecrypt) {
  const auto key = test_key();
  auto wrapped = wrap_key_with_code(key, CODE, FAST);
  ASSERT_TRUE(wrapped);
  // The changed last character is still a valid one, so this is a well-formed but wrong code. It
  // gives the same error as changed bytes, so a caller cannot tell the two apart.
  EXPECT_EQ(unwrap_key_with_code(*wrapped, "7K3M-9QPZ-2XWD-HT4B-C8NV-0RAG").error(), CryptoError::Decrypt);
  EXPECT_EQ(unwrap_key_with_code(*wrapped, "").error(), CryptoError::Decrypt);
  // These are the first and last byte of each field. A changed salt derives a different key, and a
  // change in the other fields makes the tag check fail.
  for (std::size_t at : {16u, 31u, 32u, 55u, 56u, 87u, 88u, 103u}) {  // salt, nonce, ciphertext, tag
    // A fresh copy each time, so that exactly one bit differs from the good form.
    Bytes changed = *wrapped;
    changed[at] ^= 0x01;
    EXPECT_EQ(unwrap_key_with_code(changed, CODE).error(), CryptoError::Decrypt) << at;
  }
}

TEST(KeyWrap, MalformedFormIsFormat) {
  auto wrapped = wrap_key_with_code(test_key(), CODE, FAST);
  ASSERT_TRUE(wrapped);
  Bytes short_form(wrapped->begin(), wrapped->end() - 1);
  Bytes long_form = *wrapped;
  long_form.push_back(0);
  Bytes bad_magic = *wrapped;
  bad_magic[3] = '2';
  // The code passed is the right one, so Format comes from the bytes alone. The last entry has the
  // correct length of 104 but lacks the magic at the start.
  for (const Bytes& b : {short_form, long_form, bad_magic, Bytes(), Bytes(104)}) {
    EXPECT_EQ(unwrap_key_with_code(b, CODE).error(), CryptoError::Format) << b.size();
  }
}

// Wrapped forms built outside this module (libargon2 + libsodium directly) for
// the code CODE and the key test_key(), with salt 10..1f and nonce 30..47.
constexpr const char* REFERENCE_WRAP_M64_T1_P1 =
    "56585731400000000100000001000000101112131415161718191a1b1c1d1e1f303132333435363738393a3b3c3d3e3f4041424344"
    "454647343c554c3eaa5e0de4ad4b316cbed1367bf01b53973b9deee99d4e5d1da5a63337807eb2d188781db82b1d935eae45ef";

Bytes from_hex(const char* hex) {
  Bytes out;
  // Takes two digits at a time. p[0] is tested first, so p[1] is not read past the terminator, and
  // a single digit left at the end is ignored.
  for (const char* p = hex; p[0] != '\0' && p[1] != '\0'; p += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
  }
  return out;
}

TEST(KeyWrap, OpensAFormBuiltToTheLayout) {
  // A round trip would still pass if wrapping and unwrapping changed their layout together; this
  // fixed form would not open any more.
  auto unwrapped = unwrap_key_with_code(from_hex(REFERENCE_WRAP_M64_T1_P1), CODE);
  ASSERT_TRUE(unwrapped);
  const auto key = test_key();
  EXPECT_EQ(as_vector(*unwrapped), Bytes(key.begin(), key.end()));
}

// Parameters come from the wrapped bytes, which may arrive from another device
// or a file: out-of-range ones are refused before Argon2 runs.
TEST(KeyWrap, StoredParametersOutOfRangeAreFormat) {
  auto wrapped = wrap_key_with_code(test_key(), CODE, FAST);
  ASSERT_TRUE(wrapped);
  const KdfParams bad[] = {
      {64, 1, 0}, {64, 0, 1}, {7, 1, 1}, {64, 1, 9},
      {KDF_MAX_MEMORY_KIB + 1, 1, 1}, {0xFFFFFFFF, 1, 1}, {64, KDF_MAX_PASSES + 1, 1},
      {64, 0xFFFFFFFF, 1}, {8 * 17, 1, KDF_MAX_LANES + 1},
  };
  for (const KdfParams& p : bad) {
    Bytes changed = *wrapped;
    // The three costs follow the four magic bytes as 32-bit values, and the salt starts at 16.
    put_u32le(changed, 4, p.m);
    put_u32le(changed, 8, p.t);
    put_u32le(changed, 12, p.p);
    auto unwrapped = unwrap_key_with_code(changed, CODE);
    ASSERT_FALSE(unwrapped);
    // Had the changed costs been used, they would have derived another key and ended in Decrypt;
    // Format shows that they were judged first.
    EXPECT_EQ(unwrapped.error(), CryptoError::Format) << p.m << "," << p.t << "," << p.p;
  }
}

// Genuine wraps (right code, right tag) whose costs exceed the bounds: were
// Argon2 run on them they would open, so Format here shows it was not run.
TEST(KeyWrap, GenuineWrapsBeyondTheBoundsAreRefused) {
  struct Case {
    const char* name;
    const char* wrapped_hex;
  };
  // Each form goes just past one limit: 11 passes where 10 are allowed, 17 lanes where 16 are, and
  // 0x00100001 = 1,048,577 KiB, one more than 1 GiB. The 17 lanes come with 0x88 = 136 KiB, the
  // least memory they need.
  const Case cases[] = {
      {"t = 11",
       "56585731080000000b00000001000000101112131415161718191a1b1c1d1e1f303132333435363738393a3b3c3d3e3f40414243"
       "4445464779376a1318c4cb0bb96b74259f9848929464cf801ad1166ee848d2f5aee30ad3c7e561959100ed8c6b9a4adbafc73817"},
      {"p = 17",
       "56585731880000000100000011000000101112131415161718191a1b1c1d1e1f303132333435363738393a3b3c3d3e3f40414243"
       "44454647a51d020fe666c3ab3f850e94df00bd8093c719ff4ad91bed4626c287309d12556179eb45e421dd22cf0a384f43b7df1f"},
      {"m = 1 GiB + 1 KiB",
       "56585731010010000100000001000000101112131415161718191a1b1c1d1e1f303132333435363738393a3b3c3d3e3f40414243"
       "444546472b8d5d9509a210d6306c1edcb247fc01288d1a157d6e7ec3ae0c4c529ed7ad12d64f920f5f2420aae03849826b5cd864"},
  };
  for (const Case& c : cases) {
    const Bytes wrapped = from_hex(c.wrapped_hex);
    // A digit lost from the hex above would also give Format, through the length, and the test
    // would pass for the wrong reason.
    ASSERT_EQ(wrapped.size(), WRAPPED_KEY_BYTES) << c.name;
    auto unwrapped = unwrap_key_with_code(wrapped, CODE);
    ASSERT_FALSE(unwrapped) << c.name;
    EXPECT_EQ(unwrapped.error(), CryptoError::Format) << c.name;
  }
}

TEST(KeyWrap, KeysWrappedWithOtherParametersStillOpen) {
  const auto key = test_key();
  for (const KdfParams& p : {KdfParams{8, 1, 1}, KdfParams{128, 2, 4}, KdfParams{256, 1, 16}}) {
    auto wrapped = wrap_key_with_code(key, CODE, p);
    ASSERT_TRUE(wrapped);
    // No costs are passed here; they are read from the form. This is what lets the default change
    // without locking out keys wrapped earlier.
    auto unwrapped = unwrap_key_with_code(*wrapped, CODE);
    ASSERT_TRUE(unwrapped) << p.m;
    EXPECT_EQ(as_vector(*unwrapped), Bytes(key.begin(), key.end()));
  }
}

TEST(KeyWrap, DefaultParametersHeaderAndFreshRandomness) {
  const auto key = test_key();
  auto a = wrap_key_with_code(key, CODE, CODE_WRAP_PARAMS);
  auto b = wrap_key_with_code(key, CODE, CODE_WRAP_PARAMS);
  ASSERT_TRUE(a && b);
  // After the magic come the costs, lowest byte first: 00 00 01 00 is 65,536 KiB or 64 MiB, then 3
  // passes and 1 lane. Changing the default parameters means changing this line as well.
  const Bytes header = {'V', 'X', 'W', '1', 0x00, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
  EXPECT_EQ(Bytes(a->begin(), a->begin() + 16), header);
  EXPECT_EQ(Bytes(b->begin(), b->begin() + 16), header);
  struct Field {
    const char* name;
    std::size_t at, size;
  };
  for (const Field& f : {Field{"salt", 16, 16}, Field{"nonce", 32, 24}, Field{"ciphertext", 56, 32},
                         Field{"tag", 88, 16}}) {
    // Key, code and costs are the same for both wraps, so only a fresh salt and nonce can make
    // them differ. Each field is compared on its own, because a difference in one would hide a
    // repeat in another.
    EXPECT_NE(Bytes(a->begin() + f.at, a->begin() + f.at + f.size),
              Bytes(b->begin() + f.at, b->begin() + f.at + f.size))
        << f.name;
  }
  auto unwrapped = unwrap_key_with_code(*a, CODE);
  ASSERT_TRUE(unwrapped);
  EXPECT_EQ(as_vector(*unwrapped), Bytes(key.begin(), key.end()));
}

}  // namespace
}  // namespace vx::core
