/*
 * Checks the minisign reader and verifier against keys and signatures made by the real minisign
 * command. The suite makes two key pairs once and signs one payload three times: prehashed, in the
 * legacy form, and with the second key. The tests then verify these texts as they are, or after
 * one small edit that must lead to a refusal. Edits inside a base64 line go through
 * edit_line_bytes, which keeps the encoding valid so that the changed content is what gets judged.
 */
#include "vx/core/minisign.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "minisign/minisign_cli.hpp"
#include "vx/core/ids.hpp"

namespace vx::core {
namespace {

constexpr std::string_view kPayload = "the release archive\x00\x01\x02 with binary bytes";
const std::string kComment = "quillora 1.0.0 linux-x86_64";

// The span does not own its bytes, so the text behind it must outlive the call that uses it.
std::span<const std::uint8_t> view_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Replaces line `index` of a signature or key text with the base64 of its
// decoded bytes after `edit`.
std::string edit_line_bytes(const std::string& text, std::size_t index,
                            const std::function<void(std::vector<std::uint8_t>&)>& edit) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    // Without this test a last line with no line break would make end + 1 wrap round to 0, and the
    // loop would start over without end.
    start = end == std::string::npos ? text.size() : end + 1;
  }
  // at() throws on a missing line and value() on bad base64, so a wrong index fails the test
  // instead of passing the text on unedited.
  auto bytes = base64_decode_with_alphabet(lines.at(index), Base64Alphabet::Standard, true).value();
  edit(bytes);
  lines[index] = base64_encode_with_alphabet(bytes, Base64Alphabet::Standard, true);
  std::string out;
  // Every line gets a line break, including a last one that had none before.
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// Keys and signatures are shared by all tests of the suite, because making them runs an external
// command. Tests must therefore edit copies and leave the shared texts as they are.
class Minisign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keys_ = minisign_cli::KeyPair::make();
    other_ = minisign_cli::KeyPair::make();
    // Leaves the setup before the empty optionals are dereferenced when the command cannot be run.
    ASSERT_TRUE(keys_ && other_) << "the minisign command is needed (scripts/setup installs it)";
    prehashed_ = keys_->sign(kPayload, kComment).value_or("");
    // The third argument asks for the legacy signature, made over the file itself instead of its
    // hash.
    legacy_ = keys_->sign(kPayload, kComment, true).value_or("");
    foreign_ = other_->sign(kPayload, kComment).value_or("");
  }
  static void TearDownTestSuite() {
    // Ends the key pairs' lifetime with the suite; as static members they would otherwise last
    // until the program exits.
    keys_.reset();
    other_.reset();
  }

  // Verifies the texts as the updater does: the key from its base64, the
  // signature from its base64, then the comment and the file.
  static std::expected<void, std::string> verify(const std::string& key_file, const std::string& sig_file,
                                                 std::string_view payload) {
    auto key = decode_minisign_public_key(minisign_cli::base64(key_file));
    // The prefix tells which of the two texts was refused; an error of the verification itself
    // carries none.
    if (!key) return std::unexpected("key: " + key.error());
    auto sig = decode_minisign_signature(minisign_cli::base64(sig_file));
    if (!sig) return std::unexpected("sig: " + sig.error());
    return verify_minisign_file(*key, *sig, view_bytes(payload));
  }

  // Optional because a key pair comes only from make(), which has not run when static members are
  // set up.
  static inline std::optional<minisign_cli::KeyPair> keys_, other_;
  static inline std::string prehashed_, legacy_, foreign_;
};

TEST_F(Minisign, SignaturesOfTheCommandVerify) {
  EXPECT_TRUE(verify(keys_->public_key_file(), prehashed_, kPayload));
  EXPECT_TRUE(verify(keys_->public_key_file(), legacy_, kPayload));
  auto sig = read_minisign_signature(prehashed_).value();
  EXPECT_TRUE(sig.prehashed);
  EXPECT_EQ(sig.trusted_comment, kComment);
  EXPECT_FALSE(read_minisign_signature(legacy_).value().prehashed);
  // Without its final line break the text is the same signature.
  std::string trimmed = prehashed_;
  // Takes off the final line break alone; the four lines stay whole.
  trimmed.pop_back();
  EXPECT_TRUE(verify(keys_->public_key_file(), trimmed, kPayload));
  // The comment alone verifies without the file.
  EXPECT_TRUE(verify_minisign_comment(read_minisign_public_key(keys_->public_key_file()).value(), sig));
}

TEST_F(Minisign, RefusesEveryAlteration) {
  const std::string key = keys_->public_key_file();
  std::string flipped_payload(kPayload);
  flipped_payload[3] ^= 1;
  std::string flipped_comment = prehashed_;
  // Changes one letter's case, so the text stays well formed and only the global signature, which
  // covers the trusted comment, can give it away.
  flipped_comment[flipped_comment.find("quillora")] = 'Q';
  const auto key_id = read_minisign_public_key(key).value().key_id;
  const struct {
    const char* name;
    std::string key;
    std::string sig;
    std::string payload;
  } cases[] = {
      {"a flipped byte of the file", key, prehashed_, flipped_payload},
      {"a flipped byte of the legacy file", key, legacy_, flipped_payload},
      {"a flipped byte of the signature", key,
       edit_line_bytes(prehashed_, 1, [](auto& b) { b[20] ^= 1; }), std::string(kPayload)},
      {"a flipped trusted comment", key, flipped_comment, std::string(kPayload)},
      {"a flipped global signature", key, edit_line_bytes(prehashed_, 3, [](auto& b) { b[0] ^= 1; }),
       std::string(kPayload)},
      {"another key", other_->public_key_file(), prehashed_, std::string(kPayload)},
      {"another key's signature with the key id patched to match", key,
       edit_line_bytes(foreign_, 1, [&](auto& b) { std::copy(key_id.begin(), key_id.end(), b.begin() + 2); }),
       std::string(kPayload)},
      {"ED made Ed", key, edit_line_bytes(prehashed_, 1, [](auto& b) { b[1] = 'd'; }), std::string(kPayload)},
      {"Ed made ED", key, edit_line_bytes(legacy_, 1, [](auto& b) { b[1] = 'D'; }), std::string(kPayload)},
      {"an unknown algorithm", key, edit_line_bytes(prehashed_, 1, [](auto& b) { b[0] = 'X'; }),
       std::string(kPayload)},
      {"a three-line signature text", key, prehashed_.substr(0, prehashed_.rfind('\n', prehashed_.size() - 2) + 1),
       std::string(kPayload)},
      {"a fifth line", key, prehashed_ + "extra\n", std::string(kPayload)},
      {"a key with the Ed algorithm changed", edit_line_bytes(key, 1, [](auto& b) { b[1] = 'D'; }), prehashed_,
       std::string(kPayload)},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(verify(c.key, c.sig, c.payload)) << c.name;
  }
}

TEST_F(Minisign, RefusesMalformedKeyTexts) {
  // minisign writes the key id in its comment without leading zeros, so one
  // key in sixteen has a shorter text: the cases are made from the text's size.
  const std::string good = keys_->public_key_base64();
  // The untouched text must decode first; otherwise the refusals below would prove nothing.
  ASSERT_TRUE(decode_minisign_public_key(good));
  // The row of 'A' has the right length but no key text inside it. The last case cuts everything
  // up to the first line break, so the key line stands alone, without the comment line a key text
  // needs.
  const std::string cases[] = {
      good.substr(0, good.size() - 1),  // a character short
      good + "A",                       // a character over
      std::string(good).replace(10, 1, "*"),
      std::string(good.size(), 'A'),
      "",
      minisign_cli::base64(keys_->public_key_file().substr(keys_->public_key_file().find('\n') + 1)),  // no comment
  };
  for (const std::string& text : cases) EXPECT_FALSE(decode_minisign_public_key(text)) << text;
  EXPECT_FALSE(decode_minisign_signature("not base64!"));
}

}  // namespace
}  // namespace vx::core
