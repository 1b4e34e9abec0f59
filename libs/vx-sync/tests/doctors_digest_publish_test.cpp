// Publishing the doctors' day digest against the in-memory relay: the
// document's form, the version key and associated data, the skip rules and
// the service's version answers, on a clinic of the scheduling fixture.

#include "vx/sync/doctors_digest_publish.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "memory_relay.hpp"
#include "scheduling/scheduling_fixture.hpp"
#include "vx/core/seal.hpp"
#include "vx/db/scheduling/doctors.hpp"

namespace vx::sync {
namespace {

using namespace vx::db::testing;
using vx::db::PublishState;
using vx::sync::testing::MemoryRelay;
using vx::sync::testing::RelayBox;

constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kHour = 3600 * kSecond;

// Reads a kept file from tests/data below VX_SOURCE_DIR, or below ../.. when that variable is
// unset. A file that cannot be opened gives an empty string, so the caller's comparison reports
// the failure. Line ends at the close of the text are dropped, because the serialised document has
// none.
std::string read_text(const std::string& name) {
  const char* root = std::getenv("VX_SOURCE_DIR");
  std::ifstream in(std::filesystem::path(root ? root : "../..") / "libs" / "vx-sync" / "tests" / "data" / name);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The search goes on after the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, or the loop would never end.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

class DigestPublishTest : public SchedulingAtFixture<kMonday10> {
 protected:
  // The base SetUp must run first, since the relay is built with the device id of the store it
  // opens.
  void SetUp() override {
    SchedulingAtFixture::SetUp();
    box_ = std::make_shared<RelayBox>();
    relay_ = std::make_unique<MemoryRelay>(box_, db_->device_id());
  }
  void turn(bool on) {
    write([&](vx::db::WriteTx& tx) { return vx::db::set_doctor_phone_access(tx, on); });
  }
  // The new id leaves the transaction through the captured variable, because the callback itself
  // returns no value.
  std::string doctor(const std::string& name) {
    vx::db::DoctorInput in;
    in.name_en = name;
    in.color = "#aa3300";
    std::string id;
    write([&](vx::db::WriteTx& tx) -> vx::db::DbResult<void> {
      auto r = vx::db::save_doctor(tx, std::nullopt, in);
      if (!r) return std::unexpected(r.error());
      id = *r;
      return {};
    });
    return id;
  }
  SyncResult<DigestPublish> publish(std::int64_t now) { return publish_doctors_digest(*db_, *relay_, now); }
  // The ASSERT leaves only this helper, which is enough to keep the result from being read when
  // publishing failed.
  void expect_published(std::int64_t now) {
    auto r = publish(now);
    ASSERT_TRUE(r) << r.error().code_text() << " " << r.error().text();
    EXPECT_EQ(*r, DigestPublish::Published);
  }
  void expect_skipped(std::int64_t now) {
    auto r = publish(now);
    ASSERT_TRUE(r) << r.error().code_text();
    EXPECT_EQ(*r, DigestPublish::NotPublished);
  }
  PublishState state() { return *vx::db::load_publish_state(*db_); }
  // Counts each attempt the relay recorded, including one it answered with another version.
  std::size_t sent() {
    std::lock_guard lock(box_->mu);
    return box_->digests.size();
  }
  // Returns a copy, so the digest can be examined after the lock is released.
  RelayBox::Digest digest(std::size_t i) {
    std::lock_guard lock(box_->mu);
    return box_->digests.at(i);
  }
  std::span<const std::uint8_t, 32> odk() { return std::span<const std::uint8_t, 32>(odk_.data(), 32); }
  // The document of a sent payload opened with version `ver`'s key and data of `org`.
  std::optional<std::string> open(const RelayBox::Digest& d, std::int64_t ver, const std::string& org = std::string(kOrgId)) {
    // The version enters both the key and the associated data, while the organisation enters only
    // the associated data. A wrong value of either makes the opening fail and gives nullopt.
    const vx::core::SecretBytes key = digest_version_key(odk(), ver);
    const std::string ad = digest_associated_data(org, ver);
    auto plain = vx::core::open_sealed_bytes(std::span<const std::uint8_t, 32>(key.data(), 32),
                                             {reinterpret_cast<const std::uint8_t*>(ad.data()), ad.size()}, d.payload);
    if (!plain) return std::nullopt;
    return std::string(plain->view());
  }

  std::shared_ptr<RelayBox> box_;
  std::unique_ptr<MemoryRelay> relay_;
  vx::core::SecretBytes odk_ = test_odk();
};

// The first call runs before the switch was ever set, the second after it was set to off, so a
// missing setting must count as off.
TEST_F(DigestPublishTest, SwitchOffSendsNothingAndKeepsNoState) {
  expect_skipped(kMonday10);
  turn(false);
  expect_skipped(kMonday10);
  EXPECT_EQ(sent(), 0u);
  EXPECT_EQ(q("SELECT count(*) FROM app_kv WHERE key = 'doctors.digest'"), "0");
}

TEST_F(DigestPublishTest, FirstPublicationIsVersionOneSealedForThisVersionAndClinicOnly) {
  doctor("Amal");
  turn(true);
  expect_published(kMonday10);
  ASSERT_EQ(sent(), 1u);
  const RelayBox::Digest d = digest(0);
  EXPECT_EQ(d.ver, 1);
  EXPECT_TRUE(digest_version_key(odk(), 1).equals(d.key));
  auto document = open(d, 1);
  ASSERT_TRUE(document);
  // Sealing adds a fixed 40 bytes to the document.
  EXPECT_EQ(d.payload.size(), document->size() + 40);
  EXPECT_NE(document->find("\"generatedAt\":" + std::to_string(kMonday10) + ","), std::string::npos);
  EXPECT_FALSE(open(d, 2));
  // Here the key is the right one and only the organisation differs, so the refusal shows that the
  // associated data ties the payload to its clinic.
  EXPECT_FALSE(open(d, 1, "0194a000-0000-7000-8000-0000000000ab"));
  EXPECT_FALSE(digest_version_key(odk(), 2).equals(d.key));

  const PublishState s = state();
  EXPECT_EQ(s.ver, 1);
  EXPECT_EQ(s.last_published_at, kMonday10);
  ASSERT_TRUE(s.last_hash);
  EXPECT_EQ(s.last_hash->size(), 64u);
}

// Three publications are expected: at the start, at 7 hours, and 31 seconds after that. A skipped
// call must not move the time of the last publication: the one at 31 seconds would otherwise be
// measured from the skip at 10 seconds and come out as 21.
TEST_F(DigestPublishTest, SkipRulesFollowTheHashAndTheSignedElapsedTime) {
  const std::string doc = doctor("Amal");
  turn(true);
  expect_published(kMonday10);
  expect_skipped(kMonday10 + 60 * kSecond);               // unchanged, a minute later
  expect_skipped(kMonday10 + 6 * kHour - 1);              // unchanged, just under six hours
  expect_published(kMonday10 + 7 * kHour);                // unchanged, seven hours later
  EXPECT_NE(open(digest(1), 1)->find(std::to_string(kMonday10 + 7 * kHour)), std::string::npos);
  const std::int64_t last = kMonday10 + 7 * kHour;
  book(doc, kMonday10 + kHour);                            // a change
  expect_skipped(last + 10 * kSecond);
  // Elapsed time is -5000 ms here. It has to stay signed: as an unsigned number it would be huge
  // and the change would go out at once.
  expect_skipped(last - 5 * kSecond);                      // the clock set back
  expect_published(last + 31 * kSecond);
  expect_skipped(last - 3 * kHour);                        // set back, unchanged
  EXPECT_EQ(sent(), 3u);
}

TEST_F(DigestPublishTest, AStaleVersionIsAdoptedSavedAndTheSameDocumentSentAgain) {
  doctor("Amal");
  turn(true);
  // The relay answers the first attempt with version 8, so a single publish call sends twice,
  // first as version 1 and then as version 8.
  box_->digest_ver_answers = {8};
  expect_published(kMonday10);
  ASSERT_EQ(sent(), 2u);
  EXPECT_EQ(digest(0).ver, 1);
  EXPECT_EQ(digest(1).ver, 8);
  EXPECT_EQ(open(digest(0), 1), open(digest(1), 8));  // one serialisation for both attempts
  const PublishState s = state();
  EXPECT_EQ(s.ver, 8);
  EXPECT_TRUE(s.last_hash);
  EXPECT_EQ(s.last_published_at, kMonday10);
}

TEST_F(DigestPublishTest, TwoStaleAnswersFailAndTheNextTriggerStartsWithTheLastVersion) {
  doctor("Amal");
  turn(true);
  expect_published(kMonday10);
  // The attempt with version 1 is answered 3, and the second attempt, with 3, is answered 5. There
  // is no third attempt.
  box_->digest_ver_answers = {3, 5};
  auto r = publish(kMonday10 + 7 * kHour);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code_text(), "digest_ver");
  // Version 5 is saved although the call failed, the hash is cleared, and the time remains that of
  // the publication that succeeded.
  EXPECT_EQ(state(), (PublishState{5, std::nullopt, kMonday10}));
  expect_published(kMonday10 + 7 * kHour + kSecond * 31);  // no hash: not skipped as unchanged
  EXPECT_EQ(digest(sent() - 1).ver, 5);
}

TEST_F(DigestPublishTest, OtherRelayFailuresLeaveTheStateAsItWas) {
  doctor("Amal");
  turn(true);
  // The failure hits a first publication, so the state must still equal a default one, and the
  // next call a second later is not held back by the skip rules.
  box_->fail("digest", SyncError::offline("down"));
  auto r = publish(kMonday10);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(SyncErrorKind::Offline));
  EXPECT_EQ(state(), PublishState{});
  expect_published(kMonday10 + kSecond);
}

TEST_F(DigestPublishTest, WithoutAnOrganisationKeyNothingIsSent) {
  turn(true);
  {
    auto c = db_->lock_writer();
    ASSERT_TRUE(c->exec("DELETE FROM org_keys"));
  }
  // A missing key is an error, not a quiet NotPublished.
  auto r = publish(kMonday10);
  ASSERT_FALSE(r);
  EXPECT_EQ(sent(), 0u);
}

TEST_F(DigestPublishTest, TheDocumentOfASmallClinicDayIsTheKeptText) {
  const std::string doc = doctor("Amal");
  // The quotes in the name and the line break in the reason make the kept text cover JSON escaping
  // as well as Arabic letters.
  const std::string patient = add_patient(PatientSpec{"مريم \"م\"", "Mariam", 7});
  const std::string appt = book(doc, kMonday10, 45, {{"patient_id", patient}, {"reason", std::string("Check\nup")}});
  auto built = vx::db::build_doctors_digest(*db_, kMonday10);
  ASSERT_TRUE(built);
  auto text = serialize_doctors_digest(*built);
  ASSERT_TRUE(text);
  std::string document = *text;
  // These ids are made when the rows are written, so fixed words take their place before the
  // comparison.
  replace_all(document, doc, "DOCTOR-1");
  replace_all(document, appt, "APPOINTMENT-1");
  EXPECT_EQ(document, read_text("small_digest.json"));

  vx::db::DoctorsDigest broken = *built;
  // The byte 0xff is never valid in UTF-8, so serialising must fail and not write a broken
  // document.
  broken.tz = "\xff";
  EXPECT_FALSE(serialize_doctors_digest(broken));
}

}  // namespace
}  // namespace vx::sync
