// The relay against the running stand-in: the push rules of one origin, the
// quarantine that other devices never see, pruning by the snapshot, the
// storage addresses with their faults and life, files, the organisation key,
// claims and digests.
#include <gtest/gtest.h>

#include "cloud_fixture.hpp"
#include "vx/cloud/relay.hpp"
#include "vx/cloud/relay_errors.hpp"

namespace vx::cloud {
namespace {

using testing::TestCloud;
using vx::sync::BatchMeta;
using testing::bytes_of;
using testing::failure_of;
using testing::relay_failure;
using vx::sync::PushKind;
using vx::sync::PushOutcome;
using vx::sync::SyncError;
using vx::sync::SyncErrorKind;

constexpr std::int64_t kDayMs = 86'400'000;

std::int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The base is built first, so client and signer are ready for the members below. device must stay
// declared before relay, because members are initialised in declaration order and relay is
// constructed from it.
struct RelayStandin : TestCloud {
  std::shared_ptr<const DeviceSigner> device = std::make_shared<DeviceSigner>(signer);
  CloudRelay relay{client, device};

  // A relay for a second device of the same organisation.
  std::pair<std::shared_ptr<const DeviceSigner>, std::unique_ptr<CloudRelay>> other_device(const std::string& org) {
    auto other = std::make_shared<DeviceSigner>(testing::new_test_signer());
    enrol(*other, org);
    return {other, std::make_unique<CloudRelay>(client, other)};
  }
  BatchMeta batch(std::string id, std::int64_t from, std::int64_t to, std::int64_t created_at = wall_ms()) const {
    return BatchMeta{std::move(id), "origin-a", from, to, 0, "", created_at, created_at, false};
  }
};

// Builds a key of 64 equal characters. Callers pass 'a', 'b' or '0'; a text such as "not-a-key" is
// refused with bad_request:key.
std::string blob_key(char c) { return std::string(64, c); }

TEST(RelayStandin, PushRulesOfOneOriginAndTheQuarantineOthersNeverSee) {
  RelayStandin cloud;
  ASSERT_TRUE(cloud.ok());
  // Order matters, because each push meets the head left by the one before. A batch is taken when
  // its from value equals the head, so 0 to 3, 3 to 6 and 6 to 9 move it to 9. Duplicates also
  // answer Accepted but report the head unchanged. b5 starts at 12, beyond 9, so it is a gap and
  // the head stays at 9.
  const std::pair<BatchMeta, PushOutcome> pushes[] = {
      {cloud.batch("b1", 0, 3), {PushKind::Accepted, 3}},
      {cloud.batch("b2", 3, 6), {PushKind::Accepted, 6}},
      {cloud.batch("b3", 6, 9), {PushKind::Accepted, 9}},
      {cloud.batch("b2", 3, 6), {PushKind::Accepted, 9}},  // the same id again: duplicate
      {cloud.batch("b4", 5, 8), {PushKind::Accepted, 9}},  // covered by the head: duplicate
      {cloud.batch("b5", 12, 15), {PushKind::Gap, 9}},
  };
  for (const auto& [meta, expected] : pushes) {
    SCOPED_TRACE(meta.id);
    auto outcome = cloud.relay.relay_push_batch(meta, bytes_of("sealed " + meta.id));
    ASSERT_TRUE(outcome) << failure_of(outcome);
    EXPECT_EQ(*outcome, expected);
  }

  // The stand-in's clock two days behind: this device's batch lies ahead of it.
  ASSERT_TRUE(cloud.process.control("clock", {{"offsetMs", -2 * kDayMs}}).is_object());
  // b6 starts exactly at the head, 9, so its range would be accepted; only its time holds it back.
  // The answer repeats head 9, which shows that a quarantined batch does not advance the origin.
  auto held = cloud.relay.relay_push_batch(cloud.batch("b6", 9, 12), bytes_of("ahead"));
  ASSERT_TRUE(held) << failure_of(held);
  EXPECT_EQ(*held, (PushOutcome{PushKind::Quarantined, 9}));
  ASSERT_TRUE(cloud.process.control("clock", {{"offsetMs", 0}}).is_object());

  auto [other_signer, other] = cloud.other_device("org-1");
  // An empty version vector asks for everything. The clock is already back to normal, yet b6 stays
  // hidden and the head reads 9 instead of 12, so the quarantine outlasts the clock difference
  // that caused it.
  auto list = other->relay_list({});
  ASSERT_TRUE(list) << failure_of(list);
  std::vector<std::string> ids;
  for (const BatchMeta& b : list->batches) ids.push_back(b.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"b1", "b2", "b3"}));
  EXPECT_EQ(list->heads, (std::map<std::string, std::int64_t>{{"origin-a", 9}}));
  EXPECT_EQ(list->batches[0].uploaded_by, cloud.signer.device_id);
  // "sealed b1" is nine bytes. The pushed meta said 0, so the size is taken from the bytes
  // received.
  EXPECT_EQ(list->batches[0].size, 9u);
  EXPECT_FALSE(list->latest_snapshot);
  EXPECT_EQ(list->batch_count, 3u);

  // The caller states that it holds origin-a up to 6, so b1 and b2 are left out and only b3,
  // covering 6 to 9, is still pending.
  auto later = other->relay_list({{"origin-a", 6}});
  ASSERT_TRUE(later);
  ASSERT_EQ(later->batches.size(), 1u);
  EXPECT_EQ(later->batches[0].id, "b3");
  EXPECT_EQ(later->pending_batches, 1u);
  // Asking for the held batch by its id gets the answer an unknown id would get, so the quarantine
  // does not show through this route either.
  EXPECT_EQ(failure_of(other->relay_batch_url("b6")), "refused: not_found");

  auto bytes = other->relay_batch_url("b2");
  ASSERT_TRUE(bytes) << failure_of(bytes);
  EXPECT_EQ(*bytes, bytes_of("sealed b2"));

  const nlohmann::json state = cloud.process.state();
  // b1, b2, b3 and b6 are stored. The repeated b2, the covered b4 and the gap b5 added nothing,
  // while the quarantined b6 is kept and marked.
  ASSERT_EQ(state["batches"].size(), 4u);
  EXPECT_EQ(state["batches"][3]["id"], "b6");
  EXPECT_EQ(state["batches"][3]["quarantined"], true);
  EXPECT_EQ(state["requests"][cloud.signer.device_id], 8);  // its introduction, then the test's seven
}

TEST(RelayStandin, PruneLeavesEveryBatchTheSnapshotDoesNotCover) {
  RelayStandin cloud;
  ASSERT_TRUE(cloud.ok());
  // Ten days old against a cutoff of the present moment, so age does not spare any of these
  // batches and the snapshot's coverage alone decides.
  const std::int64_t old = wall_ms() - 10 * kDayMs;
  for (const auto& meta : {cloud.batch("b1", 0, 3, old), cloud.batch("b2", 3, 6, old), cloud.batch("b3", 6, 9, old)}) {
    ASSERT_TRUE(cloud.relay.relay_push_batch(meta, bytes_of("x")));
  }
  auto none = cloud.relay.relay_prune(wall_ms());
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0u);  // no snapshot yet

  // The snapshot covers origin-a up to and including 6. b1 ends at 3 and b2 at 6, so both may go;
  // b3 ends at 9 and must stay, or its changes would be held nowhere on the relay. The size of 0
  // given here is not what the list reports: it shows the 8 bytes uploaded.
  const vx::sync::SnapshotMeta snapshot{"s1", {{"origin-a", 6}}, 0, "", 0};
  ASSERT_EQ(failure_of(cloud.relay.relay_upload_snapshot(snapshot, bytes_of("SNAPSHOT"))), "ok");
  auto pruned = cloud.relay.relay_prune(wall_ms());
  ASSERT_TRUE(pruned);
  EXPECT_EQ(*pruned, 2u);

  auto list = cloud.relay.relay_list({});
  ASSERT_TRUE(list);
  ASSERT_EQ(list->batches.size(), 1u);
  EXPECT_EQ(list->batches[0].id, "b3");
  ASSERT_TRUE(list->latest_snapshot);
  EXPECT_EQ(list->latest_snapshot->vv, (vx::sync::VersionVector{{"origin-a", 6}}));
  EXPECT_EQ(list->latest_snapshot->size, 8u);
  auto bytes = cloud.relay.relay_snapshot_url("s1");
  ASSERT_TRUE(bytes) << failure_of(bytes);
  EXPECT_EQ(*bytes, bytes_of("SNAPSHOT"));

  // Corrupting flips the middle byte; a second call restores it.
  ASSERT_TRUE(cloud.process.control("corrupt", {{"kind", "snapshot"}, {"id", "s1"}}).is_object());
  auto damaged = cloud.relay.relay_snapshot_url("s1");
  ASSERT_TRUE(damaged);
  // The middle of eight bytes is index 4, the second 'S' of "SNAPSHOT". The download still
  // succeeds, since the relay hands on the bytes as stored, so damage shows only in the content.
  EXPECT_EQ((*damaged)[4], static_cast<std::uint8_t>('S' ^ 0xFF));
  ASSERT_TRUE(cloud.process.control("corrupt", {{"kind", "snapshot"}, {"id", "s1"}}).is_object());
  EXPECT_EQ(*cloud.relay.relay_snapshot_url("s1"), bytes_of("SNAPSHOT"));
}

TEST(RelayStandin, PushBodiesAreReadByTheirFrame) {
  RelayStandin cloud;
  ASSERT_TRUE(cloud.ok());
  BatchMeta meta = cloud.batch("", 0, 1);
  // With an empty id and no payload, the body is the four length bytes plus the meta, so
  // subtracting 4 gives the length of the meta alone. Each 'i' then adds one byte until it reaches
  // 150. The same meta object is reused, because a new timestamp could change the length.
  const std::size_t base = relay_push_body(meta, {})->size() - 4;
  meta.id = std::string(150 - base, 'i');
  // Drops the requests already logged during set-up, so that the push is the only one counted
  // below.
  cloud.wire->clear();
  ASSERT_TRUE(cloud.relay.relay_push_batch(meta, bytes_of("z")));
  const auto sent = cloud.wire->sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ((std::vector<std::uint8_t>(sent[0].body.begin(), sent[0].body.begin() + 4)),
            (std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0x96}));

  const std::pair<BatchMeta, std::string> refused[] = {
      {cloud.batch("", 0, 1), "refused: bad_request:id"},
      {BatchMeta{"b", "", 0, 1, 0, "", 1, 1, false}, "refused: bad_request:origin"},
      {cloud.batch("b", 5, 1), "refused: bad_request:to_seq"},
  };
  for (const auto& [bad, expected] : refused) {
    EXPECT_EQ(failure_of(cloud.relay.relay_push_batch(bad, {})), expected);
  }
  EXPECT_EQ(cloud.process.state()["refusals"]["bad_request"], 3);
}

TEST(RelayStandin, StorageFaultsAndTheLifeOfAnAddress) {
  RelayStandin cloud;
  ASSERT_TRUE(cloud.ok());
  ASSERT_EQ(failure_of(cloud.relay.relay_upload_blob(blob_key('a'), bytes_of("FILE"))), "ok");
  // Either effect must read as an offline failure. Only the start is compared, because the rest is
  // transport detail.
  for (const char* effect : {"drop", "drop-after"}) {
    SCOPED_TRACE(effect);
    ASSERT_TRUE(cloud.process.fault("storage:GET", effect));
    const std::string failure = failure_of(cloud.relay.relay_blob_url(blob_key('a')));
    EXPECT_TRUE(failure.starts_with("offline: could not reach the server: ")) << failure;
  }
  // 204 is a success status in HTTP, but a download counts only 200 as success. The fault is used
  // up by this one request: the next download succeeds without any reset.
  ASSERT_TRUE(cloud.process.fault("storage:GET", "status", {{"status", 204}, {"body", ""}}));
  EXPECT_EQ(failure_of(cloud.relay.relay_blob_url(blob_key('a'))), "refused: storage 204");

  // An address handed out, then used after the stand-in's clock moved 16 minutes.
  std::string address;
  // relay_blob_url obtains the address and fetches it within one call and does not return it, so
  // the hook copies it from the passing request without changing anything.
  cloud.wire->alter = [&address](vx::platform::HttpRequest& request) {
    if (request.method == "GET" && request.url.find("/__storage/") != std::string::npos) address = request.url;
  };
  ASSERT_TRUE(cloud.relay.relay_blob_url(blob_key('a')));
  // The hook refers to address, a local that is destroyed before cloud. Clearing it also keeps
  // later requests from overwriting the saved address.
  cloud.wire->alter = nullptr;
  ASSERT_FALSE(address.empty());
  ASSERT_TRUE(cloud.process.control("clock", {{"offsetMs", 16 * 60 * 1000}}).is_object());
  // The saved address is fetched directly, because relay_blob_url would ask for a fresh one and
  // hide the expiry.
  EXPECT_EQ(failure_of(vx::cloud::relay_storage_get(*cloud.wire, address)), "refused: storage 403");
  ASSERT_TRUE(cloud.process.control("clock", {{"offsetMs", 0}}).is_object());
  std::string forged = address;
  // Picks a digit that differs from the last character whatever that was. The clock is back at
  // zero by now, so this 403 comes from the altered address and not from its age.
  forged.back() = forged.back() == '0' ? '1' : '0';
  EXPECT_EQ(failure_of(vx::cloud::relay_storage_get(*cloud.wire, forged)), "refused: storage 403");
}

TEST(RelayStandin, FilesTravelAndADuplicatePutStillCommits) {
  RelayStandin cloud;
  ASSERT_TRUE(cloud.ok());
  EXPECT_EQ(*cloud.relay.relay_blob_exists(blob_key('b')), false);
  // An unknown key is no failure: the call succeeds and carries an empty optional, which the next
  // line checks.
  EXPECT_EQ(failure_of(cloud.relay.relay_blob_url(blob_key('b'))), "ok");
  EXPECT_FALSE(cloud.relay.relay_blob_url(blob_key('b'))->has_value());

  // The first commit fails after the object was stored; the retry's PUT meets it.
  ASSERT_TRUE(cloud.process.fault("blob-put:commit", "status", {{"status", 503}, {"body", R"({"error":"internal"})"}}));
  EXPECT_EQ(failure_of(cloud.relay.relay_upload_blob(blob_key('b'), bytes_of("IMAGE"))), "offline: internal (503)");
  // The bytes are in storage but were not committed, so the file does not count as existing yet.
  // Only the retry's commit makes it visible.
  EXPECT_EQ(*cloud.relay.relay_blob_exists(blob_key('b')), false);
  ASSERT_EQ(failure_of(cloud.relay.relay_upload_blob(blob_key('b'), bytes_of("IMAGE"))), "ok");
  EXPECT_EQ(*cloud.relay.relay_blob_exists(blob_key('b')), true);

  auto [other_signer, other] = cloud.other_device("org-1");
  auto got = other->relay_blob_url(blob_key('b'));
  // There are two levels to test before reading the bytes: whether the call succeeded, and whether
  // it found a file.
  ASSERT_TRUE(got && got->has_value()) << failure_of(got);
  EXPECT_EQ(**got, bytes_of("IMAGE"));

  // An empty file must come back as a value of zero bytes, distinct from the empty optional that
  // stands for no file.
  ASSERT_EQ(failure_of(cloud.relay.relay_upload_blob(blob_key('0'), {})), "ok");
  auto empty = other->relay_blob_url(blob_key('0'));
  ASSERT_TRUE(empty && empty->has_value()) << failure_of(empty);
  EXPECT_TRUE((*empty)->empty());

  // Another organisation's device sees none of it.
  auto [stranger_signer, stranger] = cloud.other_device("org-2");
  EXPECT_FALSE(stranger->relay_blob_url(blob_key('b'))->has_value());
  EXPECT_EQ(failure_of(stranger->relay_blob_exists("not-a-key")), "refused: bad_request:key");

  const nlohmann::json blobs = cloud.process.state()["blobs"];
  // The retried upload left one entry for its key, and the empty file is the second.
  EXPECT_EQ(blobs.size(), 2u);
}

TEST(RelayStandin, OrganisationKeyClaimsAndDigests) {
  RelayStandin cloud;
  ASSERT_TRUE(cloud.ok());
  auto missing = cloud.relay.relay_fetch_odk();
  ASSERT_TRUE(missing) << failure_of(missing);
  EXPECT_FALSE(missing->has_value());
  ASSERT_TRUE(cloud.process.control("org", {{"orgId", "org-1"}, {"wrappedOdk", "AAECAw=="}}).is_object());
  auto key = cloud.relay.relay_fetch_odk();
  ASSERT_TRUE(key && key->has_value()) << failure_of(key);
  EXPECT_EQ((*key)->org_id, "org-1");
  EXPECT_EQ((*key)->wrapped_odk, (std::vector<std::uint8_t>{0, 1, 2, 3}));

  auto [other_signer, other] = cloud.other_device("org-1");
  const std::string me = cloud.signer.device_id;
  const std::string them = other_signer->device_id;
  struct Claim {
    const CloudRelay* relay;
    std::int64_t epoch;
    bool forced;
    vx::sync::IssuerClaim expected;
  };
  // One device per epoch, forced or not.
  const Claim claims[] = {
      {&cloud.relay, 3, false, {true, me, 3}},
      {&cloud.relay, 2, false, {true, me, 3}},
      {other.get(), 3, true, {false, me, 3}},
      {other.get(), 4, true, {true, them, 4}},
      {&cloud.relay, 4, true, {false, them, 4}},
      {other.get(), -1, false, {true, them, 4}},
  };
  // The claims run in order against one shared state. The first device takes epoch 3 and is still
  // granted 2, with 3 remaining the latest. The other device cannot force its way into 3 but takes
  // 4, which is higher. From then on the first device is refused at 4, and the new holder is
  // granted even -1.
  for (const Claim& c : claims) {
    auto claim = c.relay->relay_issuer_claim(c.epoch, c.forced);
    ASSERT_TRUE(claim) << failure_of(claim);
    EXPECT_EQ(*claim, c.expected) << c.epoch;
  }
  // The count of six includes the two refused claims.
  EXPECT_EQ(cloud.process.state().at("issuer"), (nlohmann::json{{"holder", them}, {"latestEpoch", 4}, {"claims", 6}}));

  // One current version per clinic, 1 at first: a publish under it is
  // stored (again and again), any other is told the current one.
  std::array<std::uint8_t, 32> digest_key{};
  // A version mismatch is a successful call whose outcome says it was not published and names the
  // current version, here 1 against the 5 that was sent.
  auto stale = cloud.relay.relay_publish_digest(5, digest_key, bytes_of("day"));
  ASSERT_TRUE(stale) << failure_of(stale);
  EXPECT_EQ(*stale, (vx::sync::DigestPublishOutcome{false, 1}));
  for (int i = 0; i < 2; ++i) {
    auto first = cloud.relay.relay_publish_digest(1, digest_key, bytes_of("day"));
    ASSERT_TRUE(first && first->published) << failure_of(first);
  }
  ASSERT_TRUE(cloud.process.control("digest_ver", {{"orgId", "org-1"}, {"ver", 6}}).is_object());
  auto moved = cloud.relay.relay_publish_digest(1, digest_key, bytes_of("day"));
  ASSERT_TRUE(moved) << failure_of(moved);
  EXPECT_EQ(*moved, (vx::sync::DigestPublishOutcome{false, 6}));
  // Only the two stored publishes count; the stale ones, before and after the version moved to 6,
  // do not.
  EXPECT_EQ(cloud.process.state()["digest"]["publishes"], 2);
}

}  // namespace
}  // namespace vx::cloud
