// The relay against the real database: pushes and their numbers, pulls,
// snapshots and pruning, stored files and their addresses, the digest and
// the issuer claim.
#include <gtest/gtest.h>

#include <thread>

#include "service_fixture.hpp"

namespace vx::cloudsvc::testing {
namespace {

// Adds the two calls these tests repeat: a push signed by a device, and a GET of a storage
// address, which takes no signer because the address carries its own signature.
class RelayTest : public ServiceTest {
 protected:
  // One argument sets both created_at and max_hlc_ms, so a test that moves a batch's age moves its
  // clock as well: the prune test passes 1000 and 5000, the quarantine case two days past the
  // default.
  static json meta(const std::string& id, const std::string& origin, std::int64_t from, std::int64_t to,
                   std::int64_t created_at = 1'800'000'000'000) {
    return {{"id", id}, {"origin", origin}, {"from_seq", from}, {"to_seq", to}, {"created_at", created_at}, {"max_hlc_ms", created_at}};
  }
  // The reply comes back unchecked, so a caller that needs the batch to be accepted must look at
  // its outcome. The default body is 11 bytes long, and the pending_bytes check counts on that.
  Reply push(const Signer& device, const json& m, const std::string& bytes = "batch-bytes") {
    return call_signed(device, "sync-push", push_body(m, bytes), std::nullopt, "application/octet-stream");
  }
  Reply fetch(const std::string& url) { return send(storage_call("GET", url)); }
};

TEST_F(RelayTest, PushesAnswerEachOutcomeAndPullsListWhatIsPending) {
  Clinic c = clinic("owner@clinic.test", "org-1");
  struct Case {
    const char* name;
    json meta;
    const char* outcome;
    std::int64_t head;
  };
  // The cases run in order on one clinic, each starting from the head the earlier ones left. A
  // batch is accepted when its from_seq equals its origin's head: with dev-a at 3, 4 to 6 leaves a
  // gap, 3 to 5 moves the head to 5, and 0 to 2 is already covered. The last case fits dev-b's
  // head of 1, but its clock has it set aside and the head stays.
  const Case cases[] = {
      {"first", meta("b1", "dev-a", 0, 3), "accepted", 3},
      {"the same id", meta("b1", "dev-a", 0, 3), "duplicate", 3},
      {"already held", meta("b0", "dev-a", 0, 2), "duplicate", 3},
      {"past the head", meta("b9", "dev-a", 4, 6), "gap", 3},
      {"next", meta("b2", "dev-a", 3, 5), "accepted", 5},
      {"another origin", meta("c1", "dev-b", 0, 1), "accepted", 1},
      {"clock far ahead", meta("q1", "dev-b", 1, 2, 1'800'000'000'000 + 2 * 86'400'000), "quarantined", 1},
  };
  for (const Case& k : cases) {
    const Reply r = push(c.device, k.meta);
    EXPECT_EQ(r.body.value("outcome", ""), k.outcome) << k.name << ": " << r.raw;
    // The default of -1 is no case's head, so an answer without the field fails.
    EXPECT_EQ(r.body.value("head", -1), k.head) << k.name;
  }
  EXPECT_EQ(push(c.device, json::object()).body, json({{"error", "bad_request"}, {"field", "id"}}));
  // These bytes go out without the framing push_body gives, so the refusal names the metadata as a
  // whole and not a field in it.
  EXPECT_EQ(call_signed(c.device, "sync-push", "xx", std::nullopt, "application/octet-stream").body["field"], "meta");

  // Numbers follow arrival within the clinic, quarantined batches included.
  const PgResult seqs = sql("SELECT seq FROM batches WHERE org_id = 'org-1' ORDER BY seq");
  // b1, b2, c1 and q1 take 1 to 4; the two duplicates and the gap use up no number.
  ASSERT_EQ(seqs.rows(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(seqs.integer(i, 0), i + 1);

  // The caller holds dev-a up to 3, which covers b1 and leaves b2. It does not name dev-b, so that
  // origin is listed from its start and c1 is pending; the quarantined q1 is not listed.
  const Reply list = call_json(c.device, "sync-pull", {{"action", "list"}, {"since", {{"dev-a", 3}}}});
  ASSERT_EQ(list.status, 200) << list.raw;
  std::vector<std::string> ids;
  for (const auto& b : list.body["batches"]) ids.push_back(b.value("id", ""));
  EXPECT_EQ(ids, (std::vector<std::string>{"b2", "c1"}));
  EXPECT_EQ(list.body["heads"], json({{"dev-a", 5}, {"dev-b", 1}}));
  // This counts b1, b2 and c1 whatever "since" says, while the pending figures below leave out b1.
  EXPECT_EQ(list.body["batch_count"], 3);
  EXPECT_EQ(list.body["pending_batches"], 2);
  EXPECT_EQ(list.body["pending_bytes"], 2 * 11);
  EXPECT_TRUE(list.body["latest_snapshot"].is_null());
  EXPECT_EQ(call_json(c.device, "sync-pull", {{"action", "list"}, {"since", {{"dev-a", "x"}}}}).body["field"], "since");

  const Reply batch = call_json(c.device, "sync-pull", {{"action", "batch"}, {"id", "b2"}});
  EXPECT_EQ(fetch(batch.body.value("url", "")).raw, "batch-bytes");
  // q1 has a row and a number, yet a pull by id answers as if it did not exist.
  EXPECT_EQ(call_json(c.device, "sync-pull", {{"action", "batch"}, {"id", "q1"}}).error(), "not_found");
  EXPECT_EQ(call_json(c.device, "sync-pull", {{"action", "other"}}).body["field"], "action");
}

TEST_F(RelayTest, ConcurrentPushesTakeNumbersWithoutGapsOrRepeats) {
  Clinic c = clinic("owner@clinic.test", "org-1");
  std::vector<std::thread> pushers;
  for (int t = 0; t < 4; ++t) {
    // The loop variable is copied because the loop changes it while the thread runs; the clinic is
    // shared by reference, which holds because every thread is joined before it goes. Each thread
    // pushes its own origin in order, so the threads compete only for the clinic's numbers.
    pushers.emplace_back([&, t] {
      const std::string origin = "dev-" + std::to_string(t);
      for (int i = 1; i <= 5; ++i) push(c.device, meta(origin + "-" + std::to_string(i), origin, i - 1, i));
    });
  }
  for (auto& p : pushers) p.join();
  const PgResult seqs = sql("SELECT seq FROM batches WHERE org_id = 'org-1' ORDER BY seq");
  // The threads drop their replies, so a refused push shows up here, as fewer than 4 * 5 rows.
  ASSERT_EQ(seqs.rows(), 20);
  // In sorted rows, seq equal to i + 1 rules out a gap and a repeat at once.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(seqs.integer(i, 0), i + 1);
}

TEST_F(RelayTest, SnapshotsReplaceEachOtherAndPruneWhatTheyHold) {
  Clinic c = clinic("owner@clinic.test", "org-1");
  // The two ages lie on either side of the later cut-off of 2000, and the snapshot's dev-a 4
  // covers both batches, so age alone decides which one is pruned.
  push(c.device, meta("b1", "dev-a", 0, 2, 1000));
  push(c.device, meta("b2", "dev-a", 2, 4, 5000));
  // A commit for an id that no snapshot_init has announced is refused by its id.
  EXPECT_EQ(call_json(c.device, "sync-push", {{"action", "snapshot_commit"}, {"id", "s1"}, {"size", 4}, {"vv", json::object()}})
                .body["field"],
            "id");
  const Reply init = call_json(c.device, "sync-push", {{"action", "snapshot_init"}, {"id", "s1"}, {"size", 4}});
  const std::string upload = init.body.value("upload_url", "");
  EXPECT_EQ(send(storage_call("PUT", upload, "snap")).status, 200);
  // An upload address takes one body; a second PUT does not overwrite it, even with the same
  // bytes.
  EXPECT_EQ(send(storage_call("PUT", upload, "snap")).error(), "Duplicate");
  // The size is held against the 4 bytes stored. The refusal leaves the upload in place, so the
  // commit with the right size still succeeds.
  EXPECT_EQ(call_json(c.device, "sync-push", {{"action", "snapshot_commit"}, {"id", "s1"}, {"size", 5}, {"vv", {{"dev-a", 4}}}})
                .body["field"],
            "size");
  ASSERT_EQ(call_json(c.device, "sync-push", {{"action", "snapshot_commit"}, {"id", "s1"}, {"size", 4}, {"vv", {{"dev-a", 4}}}}).status,
            200);
  const Reply list = call_json(c.device, "sync-pull", {{"action", "list"}, {"since", json::object()}});
  EXPECT_EQ(list.body["latest_snapshot"]["id"], "s1");
  EXPECT_EQ(list.body["latest_snapshot"]["created_by"], c.device.device_id);
  const Reply snap = call_json(c.device, "sync-pull", {{"action", "snapshot"}, {"id", "s1"}});
  EXPECT_EQ(fetch(snap.body.value("url", "")).raw, "snap");

  // Only batches before the cut-off that the snapshot holds go, bodies with them.
  EXPECT_EQ(call_json(c.device, "sync-push", {{"action", "prune"}, {"cutoff_ms", 2000}}).body, json({{"pruned", 1}}));
  // b1 ended at 2 and dates from 1000, so its body is gone; b2 is held by the snapshot too, but
  // dates from 5000 and stays.
  EXPECT_EQ(sql("SELECT count(*) FROM stored_objects WHERE name LIKE 'batch-%'").integer(0, 0), 1);
  EXPECT_EQ(call_json(c.device, "sync-push", {{"action", "prune"}}).body["field"], "cutoff_ms");

  // A newer snapshot replaces the old one, whose body goes.
  const Reply next = call_json(c.device, "sync-push", {{"action", "snapshot_init"}, {"id", "s2"}, {"size", 2}});
  send(storage_call("PUT", next.body.value("upload_url", ""), "s2"));
  ASSERT_EQ(call_json(c.device, "sync-push", {{"action", "snapshot_commit"}, {"id", "s2"}, {"size", 2}, {"vv", {{"dev-a", 4}}}}).status, 200);
  EXPECT_EQ(call_json(c.device, "sync-pull", {{"action", "snapshot"}, {"id", "s1"}}).error(), "not_found");
  // The address was handed out before the replacement and the clock has not moved, so 404 means
  // that the body is gone, where a lapsed address would answer "forbidden".
  EXPECT_EQ(fetch(snap.body.value("url", "")).status, 404);
}

TEST_F(RelayTest, StoredFilesAndTheirAddresses) {
  Clinic c = clinic("owner@clinic.test", "org-1");
  const std::string key(64, 'a');
  EXPECT_EQ(call_json(c.device, "blob-put", {{"action", "has"}, {"key", key}}).body, json({{"exists", false}}));
  EXPECT_EQ(call_json(c.device, "blob-put", {{"action", "init"}, {"key", "ABC"}, {"size", 1}}).body["field"], "key");
  EXPECT_EQ(call_json(c.device, "blob-get", {{"key", key}}).error(), "not_found");
  const Reply init = call_json(c.device, "blob-put", {{"action", "init"}, {"key", key}, {"size", 5}});
  ASSERT_EQ(init.body["exists"], false);
  const std::string upload = init.body.value("upload_url", "");
  EXPECT_TRUE(upload.starts_with("https://cloud.test:443/__storage/blob-")) << upload;
  // Nothing has been uploaded yet, so there is no stored size for the commit to match.
  EXPECT_EQ(call_json(c.device, "blob-put", {{"action", "commit"}, {"key", key}, {"size", 5}}).body["field"], "size");

  // A storage address is good only as signed, for its method, until it expires.
  Call tampered = storage_call("PUT", upload, "bytes");
  // Picks a digit that differs from the present one, so the signature changes whatever it began
  // with.
  tampered.query["sig"][0] = tampered.query["sig"][0] == '0' ? '1' : '0';
  EXPECT_EQ(send(tampered).error(), "forbidden");
  EXPECT_EQ(send(storage_call("GET", upload)).error(), "forbidden");
  Call other = storage_call("PUT", upload, "bytes");
  other.path += "x";
  EXPECT_EQ(send(other).error(), "forbidden");
  // It names the clinic and the computer it was handed to, as signed.
  Call moved = storage_call("PUT", upload, "bytes");
  EXPECT_EQ(moved.param("clinic"), "org-1");
  EXPECT_EQ(moved.param("device"), c.device.device_id);
  moved.query["device"] = "another-computer";
  EXPECT_EQ(send(moved).error(), "forbidden");
  // The refused calls above stored nothing: the untouched address still takes its one upload.
  ASSERT_EQ(send(storage_call("PUT", upload, "bytes")).status, 200);
  ASSERT_EQ(call_json(c.device, "blob-put", {{"action", "commit"}, {"key", key}, {"size", 5}}).status, 200);
  // The whole body is compared, so this also shows that no upload address is handed out for a key
  // already stored.
  EXPECT_EQ(call_json(c.device, "blob-put", {{"action", "init"}, {"key", key}, {"size", 5}}).body, json({{"exists", true}}));
  const Reply get = call_json(c.device, "blob-get", {{"key", key}});
  EXPECT_EQ(fetch(get.body.value("url", "")).raw, "bytes");
  // Moves the service's clock 16 minutes on, past the life of the address that worked just above.
  now_ms_ += 16 * 60 * 1000;
  EXPECT_EQ(fetch(get.body.value("url", "")).error(), "forbidden");
}

// Bodies on either side of the size past which they are streamed to the
// database, and read back in pieces: a push, a stored file and a report
// are each kept byte for byte, and served so; a compressible one too (the
// database keeps it compressed, and it is read whole).
TEST_F(RelayTest, BodiesOfEverySizeAreKeptAndServedByteForByte) {
  Clinic c = clinic("owner@clinic.test", "org-1");
  // The last two bodies have the same length, so they differ only in whether the database can
  // compress them.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"none", ""},
      {"a few", random_bytes(1000)},
      {"as many as are sent as a parameter", random_bytes(kStreamedBytes)},
      {"one more", random_bytes(kStreamedBytes + 1)},
      {"several pieces and a part", random_bytes(3 * kStreamedBytes + 7)},
      {"compressible", std::string(3 * kStreamedBytes + 7, 'z')},
  };
  int n = 0;
  for (const auto& k : cases) {
    // Each case has an origin of its own, so the range 0 to 1 fits a head of 0 every time.
    const std::string id = "b" + std::to_string(++n);
    const Reply pushed = push(c.device, meta(id, "dev-" + id, 0, 1), k.bytes);
    ASSERT_EQ(pushed.body.value("outcome", ""), "accepted") << k.name << ": " << pushed.raw.substr(0, 300);
    const Reply batch = call_json(c.device, "sync-pull", {{"action", "batch"}, {"id", id}});
    // Compared inside EXPECT_TRUE so that a failure does not print two large binary bodies.
    EXPECT_TRUE(fetch(batch.body.value("url", "")).raw == k.bytes) << k.name;

    // The bodies differ, so their hashes do too, and each init finds its key free and answers with
    // an upload address.
    const std::string key = vx::cloud_wire::sha256_hex(k.bytes);
    const Reply init = call_json(c.device, "blob-put", {{"action", "init"}, {"key", key}, {"size", k.bytes.size()}});
    ASSERT_EQ(send(storage_call("PUT", init.body.value("upload_url", ""), k.bytes)).status, 200) << k.name;
    ASSERT_EQ(call_json(c.device, "blob-put", {{"action", "commit"}, {"key", key}, {"size", k.bytes.size()}}).status, 200)
        << k.name;
    const Reply get = call_json(c.device, "blob-get", {{"key", key}});
    EXPECT_TRUE(fetch(get.body.value("url", "")).raw == k.bytes) << k.name;

    ASSERT_EQ(call_signed(c.device, "diag-report", k.bytes, std::nullopt, "application/octet-stream").status, 200)
        << k.name;
    // The comparison runs in the database, on the newest row, so the stored bytes are checked
    // without being read back.
    EXPECT_TRUE(sql("SELECT body = $1 FROM diag_reports ORDER BY id DESC LIMIT 1", {Bytes{k.bytes}}).boolean(0, 0))
        << k.name;
  }
}

TEST_F(RelayTest, DigestVersionsAndTheIssuerClaim) {
  Clinic c = clinic("owner@clinic.test", "org-1");
  const auto second = new_signer();
  // Both computers belong to one clinic, so their claims below compete for the same issuer epoch.
  enrol(second, c.token, "org-1");
  EXPECT_EQ(call_json(c.device, "odk-fetch", json::object()).error(), "not_found");
  EXPECT_EQ(call_json(c.device, "digest-publish", {{"ver", 1}, {"key", "k"}, {"payload", "p"}}).body, json({{"ok", true}}));
  // A version other than the current one is refused, and the answer carries the current one;
  // publishing at version 1 did not move it.
  EXPECT_EQ(call_json(c.device, "digest-publish", {{"ver", 2}, {"key", "k"}, {"payload", "p"}}).body,
            json({{"error", "digest_ver"}, {"ver", 1}}));
  EXPECT_EQ(call_json(c.device, "digest-publish", {{"ver", 1}, {"payload", "p"}}).body["field"], "key");
  // Turning the doctors' page off moves the version and drops the stored digest.
  EXPECT_EQ(call_json(c.device, "doctor-admin", json::object()).status, 401);
  Call off{"POST", "/functions/v1/doctor-admin", {}, {{"authorization", "Bearer " + c.token}}, R"({"action":"access","on":false})", ""};
  EXPECT_EQ(send(off).status, 200);
  EXPECT_TRUE(sql("SELECT digest_payload FROM organisations WHERE id = 'org-1'").null(0, 0));
  EXPECT_EQ(call_json(c.device, "digest-publish", {{"ver", 1}, {"key", "k"}, {"payload", "p"}}).body["ver"], 2);

  struct Claim {
    const Signer* device;
    std::int64_t epoch;
    bool granted;
    std::int64_t latest;
  };
  // The first claim to an epoch wins it. The holder may repeat its claim, another computer is
  // refused until it names a higher epoch, and the old holder cannot then claim that epoch: second
  // takes 2, so the first computer's claim to 2 fails.
  const Claim claims[] = {{&c.device, 1, true, 1}, {&second, 1, false, 1}, {&c.device, 1, true, 1}, {&second, 2, true, 2},
                          {&c.device, 2, false, 2}};
  for (const Claim& k : claims) {
    const Reply r = call_json(*k.device, "sync-push", {{"action", "issuer_claim"}, {"epoch", k.epoch}, {"forced", false}});
    // The default is the opposite of what is expected, so a missing field fails in either case.
    EXPECT_EQ(r.body.value("granted", !k.granted), k.granted) << r.raw;
    EXPECT_EQ(r.body.value("latest_epoch", -1), k.latest);
  }
  EXPECT_EQ(call_json(c.device, "sync-push", {{"action", "issuer_claim"}, {"epoch", 3}}).body["field"], "forced");
}

TEST_F(RelayTest, TextThatIsNotUtf8IsABadRequestAndKeepsNothing) {
  Clinic c = clinic("owner@clinic.test", "org-1");
  // The first byte continues a character that never began, and the second begins one that "{"
  // cannot continue.
  const std::string broken = "\xb6\xc9{";
  // The JSON is put together by hand because the library's dump() throws on text that is not
  // UTF-8.
  const Reply digest = call_signed(c.device, "digest-publish", R"({"ver":1,"key":")" + broken + R"(","payload":"p"})");
  EXPECT_EQ(digest.status, 400) << digest.raw;
  EXPECT_EQ(digest.error(), "bad_request");
  // A report sent as a parameter or streamed to the database beforehand.
  for (const std::string& body : {std::string("report"), std::string(kStreamedBytes + 1, 'r')}) {
    // The body is plain text here; the broken bytes are in the content type, which is kept with
    // the report.
    const Reply report = call_signed(c.device, "diag-report", body, std::nullopt, "text/plain; " + broken);
    EXPECT_EQ(report.status, 400) << report.raw;
  }
  EXPECT_EQ(sql("SELECT count(*) FROM diag_reports").integer(0, 0), 0);
  // The refused publish was not counted either.
  EXPECT_EQ(sql("SELECT digest_publishes FROM organisations WHERE id = 'org-1'").integer(0, 0), 0);
  // What was streamed for the refused one went with it: the next is streamed as well.
  EXPECT_EQ(call_signed(c.device, "diag-report", std::string(kStreamedBytes + 1, 'r'), std::nullopt, "text/plain").status,
            200);
  EXPECT_EQ(sql("SELECT count(*) FROM diag_reports").integer(0, 0), 1);
}

}  // namespace
}  // namespace vx::cloudsvc::testing
