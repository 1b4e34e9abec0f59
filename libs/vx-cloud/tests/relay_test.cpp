// The relay's operations over scripted answers: the mapping of refusals and
// storage statuses, the request bodies, the reading of each answer, and what
// is (not) sent after a failed step.
#include "vx/cloud/relay.hpp"

#include <gtest/gtest.h>

#include "cloud_fixture.hpp"
#include "vx/cloud/relay_errors.hpp"

namespace vx::cloud {
namespace {

using testing::body_json;
using testing::body_text;
using testing::header_of;
using testing::ScriptedCloud;
using vx::platform::TransportError;
using testing::bytes_of;
using testing::failure_of;
using testing::relay_failure;
using vx::sync::PushKind;
using vx::sync::SyncError;
using vx::sync::SyncErrorKind;

// A relay whose transport replays queued answers in the order they were added and logs each
// request. Cases build a fresh one each time, so that answers left unused and requests already
// logged cannot leak from one case into the next.
struct ScriptedRelay : ScriptedCloud {
  std::shared_ptr<const DeviceSigner> signer = std::make_shared<DeviceSigner>(testing::new_test_signer());
  CloudRelay relay{client, signer};
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : wire->sent()) out.push_back(r.method + " " + r.url.substr(r.url.find("//") + 2));
    return out;
  }
};

TEST(RelayErrors, RefusalsMapInTheirOrder) {
  struct Case {
    const char* name;
    CloudError error;
    std::string expected;
  };
  // These two lengths sit on either side of the limit: a field name of 39 characters is appended
  // to the code, while one of 40 is dropped and leaves the bare code.
  const std::string forty(40, 'f');
  const std::string thirty_nine(39, 'f');
  // Whether the service is unavailable is settled before any field is read: a bad_request with
  // status 503 becomes offline and does not mention its field. rate_limited and internal are
  // offline too, internal even with status 400. A field is added only when it is a text under 40
  // characters and has no hyphen; an empty one passes and leaves a trailing colon. An untrusted
  // certificate and the two device codes get failures of their own.
  const Case cases[] = {
      {"offline", CloudError::offline("connect (curl error 7)"), "offline: connect (curl error 7)"},
      {"protocol", CloudError::protocol("status 200 with a body that is not JSON"),
       "offline: status 200 with a body that is not JSON"},
      {"field", CloudError::service("bad_request", {{"error", "bad_request"}, {"field", "size"}}, 400),
       "refused: bad_request:size"},
      {"field of 39", CloudError::service("bad_request", {{"field", thirty_nine}}, 400),
       "refused: bad_request:" + thirty_nine},
      {"empty field", CloudError::service("bad_request", {{"field", ""}}, 400), "refused: bad_request:"},
      {"hyphen", CloudError::service("bad_request", {{"field", "size-1"}}, 400), "refused: bad_request"},
      {"field of 40", CloudError::service("bad_request", {{"field", forty}}, 400), "refused: bad_request"},
      {"field not text", CloudError::service("bad_request", {{"field", 3}}, 400), "refused: bad_request"},
      {"503", CloudError::service("bad_request", {{"error", "bad_request"}, {"field", "size"}}, 503),
       "offline: bad_request (503)"},
      {"rate limited", CloudError::service("rate_limited", {{"error", "rate_limited"}}, 429),
       "offline: rate_limited (429)"},
      {"internal below 500", CloudError::service("internal", {{"error", "internal"}}, 400),
       "offline: internal (400)"},
      {"forbidden", CloudError::service("forbidden", {{"error", "forbidden"}}, 403), "refused: forbidden"},
      {"empty 404", CloudError::service("error", nlohmann::json::object(), 404), "refused: error"},
      {"empty 502", CloudError::service("error", nlohmann::json::object(), 502), "offline: error (502)"},
      {"certificate not trusted", CloudError::untrusted("connect (curl error 60: SSL peer certificate)"),
       "cloud_certificate_untrusted"},
      {"a revoked computer", CloudError::service("device_revoked", {{"error", "device_revoked"}}, 401),
       "cloud_device_revoked"},
      {"a computer never introduced", CloudError::service("unknown_device", {{"error", "unknown_device"}}, 401),
       "cloud_device_not_introduced"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(relay_failure(relay_error_from_answer(c.error)), c.expected);
  }
}

TEST(RelayStorage, GetSucceedsOnlyOn200) {
  struct Case {
    const char* name;
    std::variant<std::pair<std::uint16_t, std::string>, TransportError> answer;
    std::string expected;  // "ok" or the failure
  };
  // Statuses other than 200 fail, 204 included. 404 becomes not_found whatever the body says, 503
  // is offline, and 403 is refused with its number. Of the transport errors, Unreachable gains a
  // prefix, Invalid keeps its own text, and Untrusted becomes a failure distinct from offline, so
  // a certificate problem is not taken for a lost connection.
  const Case cases[] = {
      {"200", std::pair<std::uint16_t, std::string>{200, "bytes"}, "ok"},
      {"204", std::pair<std::uint16_t, std::string>{204, ""}, "refused: storage 204"},
      {"404", std::pair<std::uint16_t, std::string>{404, "gone"}, "refused: not_found"},
      {"403", std::pair<std::uint16_t, std::string>{403, ""}, "refused: storage 403"},
      {"503", std::pair<std::uint16_t, std::string>{503, ""}, "offline: storage 503"},
      {"unreachable", TransportError{TransportError::Kind::Unreachable, "receive (curl error 56)"},
       "offline: could not reach the server: receive (curl error 56)"},
      {"invalid", TransportError{TransportError::Kind::Invalid, "response too large"}, "offline: response too large"},
      {"untrusted", TransportError{TransportError::Kind::Untrusted, "connect (curl error 60: SSL peer certificate)"},
       "cloud_certificate_untrusted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScriptedTransport wire;
    // The first alternative of the variant is an HTTP answer, the second a transport failure
    // without any status.
    if (auto* a = std::get_if<0>(&c.answer)) wire.answer(a->first, a->second);
    else wire.fail(std::get<1>(c.answer));
    auto got = relay_storage_get(wire, "https://store.example.test/o/1?sig=x");
    EXPECT_EQ(failure_of(got), c.expected);
    if (got) {
      EXPECT_EQ(*got, bytes_of("bytes"));
    }
    // Exactly one request goes out even for 503 or an unreachable host: this function does not
    // retry, so any repetition is up to its caller.
    ASSERT_EQ(wire.sent().size(), 1u);
    const auto sent_requests = wire.sent();
    const auto& request = sent_requests.at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.url, "https://store.example.test/o/1?sig=x");
    // The address must work by itself. The x-vx-auth header that goes with calls to the service is
    // not sent to storage.
    EXPECT_TRUE(request.headers.empty());
    EXPECT_EQ(request.timeout, std::chrono::seconds(120));
  }
}

TEST(RelayStorage, PutCountsAStoredObjectAsDone) {
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string expected;
  };
  // A failed status counts as done only if the status and the body agree. 409 or 400 passes when
  // the body contains "Duplicate" or "already exists"; 409 with "conflict" does not, and neither
  // does "Duplicate" with 403 or 500. The body that begins with 0xff 0xfe is not valid UTF-8, so
  // the search must work on raw bytes and not depend on decoding the text or parsing it as JSON.
  const Case cases[] = {
      {200, "", "ok"},
      {201, "", "ok"},
      {409, R"({"error":"Duplicate","message":"The resource already exists"})", "ok"},
      {400, "object already exists", "ok"},
      {409, "conflict", "refused: storage upload 409"},
      {400, "\xff\xfe Duplicate", "ok"},
      {403, "Duplicate", "refused: storage upload 403"},
      {404, "", "refused: storage upload 404"},
      {500, "Duplicate", "offline: storage 500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    testing::ScriptedTransport wire;
    wire.answer(c.status, c.body);
    EXPECT_EQ(failure_of(relay_storage_put(wire, "https://store.example.test/u", bytes_of("data"))), c.expected);
    const auto sent_requests = wire.sent();
    const auto& request = sent_requests.at(0);
    EXPECT_EQ(request.method, "PUT");
    // The exact count matters: a third header, such as one carrying authentication, would fail
    // here.
    ASSERT_EQ(request.headers.size(), 2u);
    EXPECT_EQ(request.headers[0].name, "content-type");
    EXPECT_EQ(request.headers[0].value, "application/octet-stream");
    EXPECT_EQ(request.headers[1].name, "cache-control");
    EXPECT_EQ(request.headers[1].value, "max-age=3600");
    EXPECT_EQ(request.body, bytes_of("data"));
    // An upload may take 300 seconds, against 120 for a download and 30 for a list.
    EXPECT_EQ(request.timeout, std::chrono::seconds(300));
  }
}

TEST(RelayList, ReadsTheAnswerByItsRules) {
  // Used by the full answer after the table. The unknown field "extra" must be ignored, and the
  // absent max_hlc_ms must read as 0.
  const std::string batch =
      R"({"id":"b1","origin":"d1","from_seq":1,"to_seq":4,"size":10,"uploaded_by":"d2","created_at":900,"extra":1})";
  struct Case {
    const char* name;
    std::string answer;
    std::string expected;  // "ok" or the failure's start
  };
  // Absent and null are not the same. latest_snapshot may be either, but heads and max_hlc_ms may
  // only be absent, and batches must be there. A wrong value fails the whole list instead of being
  // skipped, and the failure names the path to it: a size of -1 in the first batch gives
  // "batches[0].size".
  const Case cases[] = {
      {"minimal", R"({"batches":[]})", "ok"},
      {"null snapshot", R"({"batches":[],"latest_snapshot":null})", "ok"},
      {"no batches", R"({"heads":{}})", "offline: list answer: batches: missing"},
      {"not object", "[]", "offline: list answer: "},
      {"negative size", R"({"batches":[{"id":"b1","origin":"d1","from_seq":1,"to_seq":4,"size":-1,"uploaded_by":"d2","created_at":900}]})",
       "offline: list answer: batches[0].size"},
      {"fraction count", R"({"batches":[],"batch_count":2.5})", "offline: list answer: batch_count"},
      {"null heads", R"({"batches":[],"heads":null})", "offline: list answer: heads"},
      {"text head", R"({"batches":[],"heads":{"d1":"3"}})", "offline: list answer: heads.d1"},
      {"snapshot lacks vv", R"({"batches":[],"latest_snapshot":{"id":"s","size":1,"created_by":"d","created_at":1}})",
       "offline: list answer: latest_snapshot.vv"},
      {"null max_hlc", R"({"batches":[{"id":"b1","origin":"d1","from_seq":1,"to_seq":4,"size":1,"uploaded_by":"d2","created_at":9,"max_hlc_ms":null}]})",
       "offline: list answer: batches[0].max_hlc_ms"},
      {"no revoked computers", R"({"batches":[],"revoked_devices":[]})", "ok"},
      {"revoked computers not a list", R"({"batches":[],"revoked_devices":{}})",
       "offline: list answer: revoked_devices: not a list"},
      {"revoked computer without its time", R"({"batches":[],"revoked_devices":[{"id":"d3"}]})",
       "offline: list answer: revoked_devices[0].revoked_at: missing"},
      {"revoked computer with a numeric id", R"({"batches":[],"revoked_devices":[{"id":3,"revoked_at":1}]})",
       "offline: list answer: revoked_devices[0].id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRelay cloud;
    cloud.wire->answer(200, c.answer);
    auto list = cloud.relay.relay_list({});
    // Only the start is compared, so a case can pin the path of the bad value without fixing the
    // wording that follows it.
    EXPECT_TRUE(failure_of(list).starts_with(c.expected)) << failure_of(list);
    // An empty version vector still goes out as an empty object; the since field is not left out.
    EXPECT_EQ(body_text(cloud.wire->sent().at(0)), R"({"action":"list","since":{}})");
  }

  ScriptedRelay cloud;
  cloud.wire->answer(200, R"({"batches":[)" + batch + R"(],"heads":{"d1":4},"latest_snapshot":{"id":"s1","vv":{"d1":2},"size":7,"created_by":"d1","created_at":5},"batch_count":3,"pending_batches":1,"pending_bytes":10,"revoked_devices":[{"id":"d3","revoked_at":800},{"id":"d4","revoked_at":950}]})");
  // The vector is given with d1 first but is written in key order, so a0 leads in the expected
  // body. The value -1 passes through unchanged.
  auto list = cloud.relay.relay_list({{"d1", 2}, {"a0", -1}});
  ASSERT_TRUE(list) << failure_of(list);
  ASSERT_EQ(list->batches.size(), 1u);
  EXPECT_EQ(list->batches[0], (vx::sync::BatchMeta{"b1", "d1", 1, 4, 10, "d2", 900, 0, false}));
  EXPECT_EQ(list->heads, (std::map<std::string, std::int64_t>{{"d1", 4}}));
  EXPECT_EQ(list->latest_snapshot, (vx::sync::SnapshotMeta{"s1", {{"d1", 2}}, 7, "d1", 5}));
  // The answer holds one batch but states a count of 3, so this number is read from the answer and
  // not derived from the list.
  EXPECT_EQ(list->batch_count, 3u);
  EXPECT_EQ(list->pending_bytes, 10u);
  EXPECT_EQ(list->revoked_devices,
            (std::vector<vx::sync::RevokedDevice>{{"d3", 800}, {"d4", 950}}));
  const auto sent_requests = cloud.wire->sent();
    const auto& request = sent_requests.at(0);
  EXPECT_EQ(body_text(request), R"({"action":"list","since":{"a0":-1,"d1":2}})");
  // The address ending shows which function serves the list, and the header below shows that the
  // request was signed.
  EXPECT_TRUE(request.url.ends_with("/functions/v1/sync-pull"));
  EXPECT_TRUE(header_of(request, "x-vx-auth").has_value());
  EXPECT_EQ(request.timeout, std::chrono::seconds(30));
}

TEST(RelayDownload, AsksForTheAddressThenFetchesIt) {
  {
    ScriptedRelay cloud;
    // An answer with status 200 but no address is an offline failure, and the second request must
    // not be made.
    cloud.wire->answer(200, "{}");
    EXPECT_EQ(failure_of(cloud.relay.relay_batch_url("b1")), "offline: no download address");
    EXPECT_EQ(cloud.wire->sent().size(), 1u);
  }
  {
    ScriptedRelay cloud;
    // The two answers are used in order: the first gives the address, the second is what storage
    // returns for it.
    cloud.wire->answer(200, R"({"url":"https://store.example.test/b1"})");
    cloud.wire->answer(200, "batch bytes");
    auto bytes = cloud.relay.relay_batch_url("b1");
    ASSERT_TRUE(bytes) << failure_of(bytes);
    EXPECT_EQ(*bytes, bytes_of("batch bytes"));
    EXPECT_EQ(body_text(cloud.wire->sent()[0]), R"({"action":"batch","id":"b1"})");
    EXPECT_EQ(cloud.wire->sent()[1].url, "https://store.example.test/b1");
  }
  {
    ScriptedRelay cloud;
    cloud.wire->answer(200, R"({"url":"https://store.example.test/s1"})");
    // This 404 comes from storage, after the service had given out an address; it still reads as
    // not_found.
    cloud.wire->answer(404, "");
    EXPECT_EQ(failure_of(cloud.relay.relay_snapshot_url("s1")), "refused: not_found");
    EXPECT_EQ(body_text(cloud.wire->sent()[0]), R"({"action":"snapshot","id":"s1"})");
  }
  {
    ScriptedRelay cloud;
    // Here the service itself refuses, so one queued answer is enough and its code becomes the
    // failure.
    cloud.wire->answer(403, R"({"error":"forbidden"})");
    EXPECT_EQ(failure_of(cloud.relay.relay_snapshot_url("s1")), "refused: forbidden");
  }
}

TEST(RelayPush, SendsTheFramedBodyAndReadsTheOutcome) {
  struct Case {
    std::string answer;
    std::uint16_t status;
    std::string expected;  // "accepted 12" / "gap 0" / a failure
  };
  // "duplicate" is folded into accepted, so a repeated push looks like a success to the caller.
  // The outcome must be a known word, but the head is read leniently: an absent head, the text "7"
  // and 3.5 all become 0, while the integer -4 is kept. An answer that is not an object, or whose
  // outcome is not a text, is an offline failure.
  const Case cases[] = {
      {R"({"head":12,"outcome":"duplicate"})", 200, "accepted 12"},
      {R"({"outcome":"accepted"})", 200, "accepted 0"},
      {R"({"head":"7","outcome":"gap"})", 200, "gap 0"},
      {R"({"head":-4,"outcome":"quarantined"})", 200, "quarantined -4"},
      {R"({"head":3.5,"outcome":"gap"})", 200, "gap 0"},
      {R"({"outcome":"rejected"})", 200, "offline: unexpected push answer"},
      {"[]", 200, "offline: unexpected push answer"},
      {R"({"outcome":7})", 200, "offline: unexpected push answer"},
      {R"({"error":"bad_request","field":"meta"})", 400, "refused: bad_request:meta"},
  };
  // Size 999, uploader d9 and the final true are there to be left out: the expected JSON below
  // holds six fields and none of these.
  const vx::sync::BatchMeta meta{"b7", "d1", 41, 57, 999, "d9", 900, 880, true};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    ScriptedRelay cloud;
    cloud.wire->answer(c.status, c.answer);
    auto outcome = cloud.relay.relay_push_batch(meta, bytes_of("SEALED"));
    std::string got = failure_of(outcome);
    if (outcome) {
      // The names are indexed by the numeric value of PushKind, so their order must follow the
      // enum: accepted 0, gap 1, quarantined 2.
      const char* kinds[] = {"accepted", "gap", "quarantined"};
      got = std::string(kinds[static_cast<int>(outcome->kind)]) + " " + std::to_string(outcome->head);
    }
    EXPECT_EQ(got, c.expected);
    const auto sent_requests = cloud.wire->sent();
    const auto& request = sent_requests.at(0);
    const std::string meta_json = R"({"created_at":900,"from_seq":41,"id":"b7","max_hlc_ms":880,"origin":"d1","to_seq":57})";
    // Rebuilds the frame by hand: a four-byte length with the high byte first, the meta JSON, then
    // the sealed bytes untouched. The JSON here is 85 bytes, so three zero bytes and one length
    // byte suffice; this shortcut holds only below 256.
    const std::string framed = std::string(3, '\0') + static_cast<char>(meta_json.size()) + meta_json + "SEALED";
    const std::vector<std::uint8_t> expected_body(framed.begin(), framed.end());
    EXPECT_EQ(request.body, expected_body);
    EXPECT_EQ(header_of(request, "content-type"), "application/octet-stream");
    EXPECT_EQ(request.timeout, std::chrono::seconds(120));
  }
}

TEST(RelayPush, AMetaOf150BytesStartsWithItsLength) {
  vx::sync::BatchMeta meta{"", "d1", 1, 2, 0, "", 3, 4, false};
  // Measures the meta with an empty id, so that the padding on the next line brings it to exactly
  // 150 bytes.
  const std::size_t base = relay_push_body(meta, {})->size() - 4;
  meta.id = std::string(150 - base, 'i');
  auto body = relay_push_body(meta, bytes_of("x"));
  ASSERT_TRUE(body);
  // Four bytes of length, 150 of meta and the single byte "x" make 155. The length covers the meta
  // alone, not the payload.
  ASSERT_EQ(body->size(), 4u + 150u + 1u);
  EXPECT_EQ((std::vector<std::uint8_t>(body->begin(), body->begin() + 4)), (std::vector<std::uint8_t>{0, 0, 0, 0x96}));
  // A lone 0xff byte is not valid UTF-8 and cannot be written as JSON text. relay_push_body must
  // report that as a failure value instead of letting an exception escape.
  meta.origin = "\xff";
  EXPECT_TRUE(failure_of(relay_push_body(meta, {})).starts_with("internal: "));
}

TEST(RelaySnapshotUpload, InitsPutsAndCommitsWithTheSizeHandedOver) {
  // The meta claims 999 bytes although the tests hand over the four of "SNAP". Both requests to
  // the service must say 4, so the size comes from the bytes and a stale meta cannot mislead the
  // service.
  const vx::sync::SnapshotMeta meta{"s1", {{"d1", 5}}, 999, "d1", 77};
  {
    ScriptedRelay cloud;
    // The answers serve the three steps in turn: init returns the upload address, the PUT stores
    // the bytes, and commit finishes the upload.
    cloud.wire->answer(200, R"({"upload_url":"https://store.example.test/put/s1"})");
    cloud.wire->answer(200, "");
    cloud.wire->answer(200, R"({"ok":true})");
    EXPECT_EQ(failure_of(cloud.relay.relay_upload_snapshot(meta, bytes_of("SNAP"))), "ok");
    const auto sent = cloud.wire->sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(body_text(sent[0]), R"({"action":"snapshot_init","id":"s1","size":4})");
    EXPECT_EQ(sent[1].method, "PUT");
    EXPECT_EQ(sent[1].body, bytes_of("SNAP"));
    // The version vector travels only with the commit, after the bytes have been stored; init
    // carries just the id and the size.
    EXPECT_EQ(body_text(sent[2]), R"({"action":"snapshot_commit","id":"s1","size":4,"vv":{"d1":5}})");
  }
  {
    ScriptedRelay cloud;
    // Without an upload address there is nowhere to put the bytes, so the upload ends after init.
    cloud.wire->answer(200, "{}");
    EXPECT_EQ(failure_of(cloud.relay.relay_upload_snapshot(meta, bytes_of("SNAP"))), "offline: no upload address");
    EXPECT_EQ(cloud.wire->sent().size(), 1u);
  }
  {
    ScriptedRelay cloud;
    cloud.wire->answer(200, R"({"upload_url":"https://store.example.test/put/s1"})");
    cloud.wire->answer(403, "");
    EXPECT_EQ(failure_of(cloud.relay.relay_upload_snapshot(meta, bytes_of("SNAP"))), "refused: storage upload 403");
    // A commit after a failed PUT would announce a snapshot whose bytes are not there.
    EXPECT_EQ(cloud.wire->sent().size(), 2u);  // no commit
  }
}

TEST(RelayPrune, CountsOnlyANonNegativeInteger) {
  // The count is only informative: when it is negative, fractional, a text or absent, the prune
  // still succeeds and reports 0.
  const std::pair<std::string, std::uint64_t> cases[] = {
      {R"({"pruned":4})", 4}, {R"({"pruned":-3})", 0}, {R"({"pruned":2.5})", 0}, {"{}", 0}, {R"({"pruned":"4"})", 0}};
  for (const auto& [answer, expected] : cases) {
    SCOPED_TRACE(answer);
    ScriptedRelay cloud;
    cloud.wire->answer(200, answer);
    // A negative cutoff is passed on as given, without clamping or refusal.
    auto pruned = cloud.relay.relay_prune(-12);
    ASSERT_TRUE(pruned);
    EXPECT_EQ(*pruned, expected);
    EXPECT_EQ(body_text(cloud.wire->sent().at(0)), R"({"action":"prune","cutoff_ms":-12})");
  }
}

TEST(RelayBlobs, ExistsCountsOnlyTrue) {
  // Only the JSON value true counts. The number 1, the text "true" and an absent field all read as
  // not existing, and none of them is a failure.
  const std::pair<std::string, bool> cases[] = {
      {R"({"exists":true})", true}, {R"({"exists":1})", false}, {"{}", false}, {R"({"exists":"true"})", false}};
  for (const auto& [answer, expected] : cases) {
    ScriptedRelay cloud;
    cloud.wire->answer(200, answer);
    auto exists = cloud.relay.relay_blob_exists("k1");
    ASSERT_TRUE(exists);
    EXPECT_EQ(*exists, expected) << answer;
    EXPECT_EQ(body_text(cloud.wire->sent().at(0)), R"({"action":"has","key":"k1"})");
  }
}

TEST(RelayBlobs, UploadStepsFollowTheInitAnswer) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint16_t, std::string>> answers;
    std::string expected;
    std::size_t requests;
  };
  // The request count shows where each upload stopped. A file already held ends after init, even
  // though an address came with the answer. "yes" is not true, so that upload goes on and fails
  // for want of an address. A PUT answered with "Duplicate" still leads to the commit, which is
  // what lets a retry finish an upload whose earlier commit failed.
  const Case cases[] = {
      {"held already", {{200, R"({"exists":true,"upload_url":"https://store.example.test/u"})"}}, "ok", 1},
      {"exists not true", {{200, R"({"exists":"yes"})"}}, "offline: no upload address", 1},
      {"duplicate put", {{200, R"({"upload_url":"https://store.example.test/u"})"}, {409, "Duplicate"}, {200, "{}"}},
       "ok", 3},
      {"failed put", {{200, R"({"upload_url":"https://store.example.test/u"})"}, {500, ""}}, "offline: storage 500", 2},
      {"failed commit", {{200, R"({"upload_url":"https://store.example.test/u"})"}, {200, ""}, {400, R"({"error":"bad_request","field":"size"})"}},
       "refused: bad_request:size", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRelay cloud;
    for (const auto& [status, body] : c.answers) cloud.wire->answer(status, body);
    EXPECT_EQ(failure_of(cloud.relay.relay_upload_blob("k1", bytes_of("FILE"))), c.expected);
    const auto sent = cloud.wire->sent();
    ASSERT_EQ(sent.size(), c.requests);
    EXPECT_EQ(body_text(sent[0]), R"({"action":"init","key":"k1","size":4})");
    // Three requests mean that the commit was reached; it must repeat the key and size given at
    // init.
    if (sent.size() == 3) {
      EXPECT_EQ(body_text(sent[2]), R"({"action":"commit","key":"k1","size":4})");
    }
  }
  // An empty file takes no shortcut: it goes through init, PUT and commit with size 0 and an empty
  // PUT body.
  ScriptedRelay cloud;
  cloud.wire->answer(200, R"({"upload_url":"https://store.example.test/u"})");
  cloud.wire->answer(200, "");
  cloud.wire->answer(200, "{}");
  EXPECT_EQ(failure_of(cloud.relay.relay_upload_blob("k0", {})), "ok");
  EXPECT_EQ(body_text(cloud.wire->sent()[0]), R"({"action":"init","key":"k0","size":0})");
  EXPECT_TRUE(cloud.wire->sent()[1].body.empty());
}

TEST(RelayBlobs, DownloadTellsNoneFromRefusals) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint16_t, std::string>> answers;
    std::string expected;  // "none", "bytes" or a failure
  };
  // "None" requires both the code not_found and status 404 from the service. The same code with
  // 503 is offline, a bare 404 is refused as "error", and a 404 from storage is refused as well,
  // because by then the service had already given out an address for the file. A url that is not a
  // text counts as no address.
  const Case cases[] = {
      {"not found", {{404, R"({"error":"not_found"})"}}, "none"},
      {"not found 503", {{503, R"({"error":"not_found"})"}}, "offline: not_found (503)"},
      {"empty 404", {{404, ""}}, "refused: error"},
      {"storage 404", {{200, R"({"url":"https://store.example.test/g"})"}, {404, ""}}, "refused: not_found"},
      {"no url", {{200, R"({"url":5})"}}, "offline: no download address"},
      {"bytes", {{200, R"({"url":"https://store.example.test/g"})"}, {200, "FILE"}}, "bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRelay cloud;
    for (const auto& [status, body] : c.answers) cloud.wire->answer(status, body);
    auto got = cloud.relay.relay_blob_url("k1");
    std::string text = failure_of(got);
    // Wrong content becomes "other", which matches no expected text, so a download that merely
    // succeeds is not enough.
    if (got) text = got->has_value() ? (**got == bytes_of("FILE") ? "bytes" : "other") : "none";
    EXPECT_EQ(text, c.expected);
    // This request carries the key alone, without the action field used by the other file
    // requests.
    EXPECT_EQ(body_text(cloud.wire->sent().at(0)), R"({"key":"k1"})");
  }
}

TEST(RelayOrgKey, ReadsTheWrappedKey) {
  struct Case {
    const char* name;
    std::uint16_t status;
    std::string answer;
    std::string expected;  // "none", "ok" or a failure
  };
  // The organisation is checked before the key, so an empty object reports "no org". The key must
  // be standard padded base64: three characters without padding, or the URL-safe characters '-'
  // and '_', give "no key" instead of a partly decoded value. Only not_found means that there is
  // no key yet; forbidden stays a failure.
  const Case cases[] = {
      {"not found", 404, R"({"error":"not_found"})", "none"},
      {"good", 200, R"({"org_id":"org-1","wrapped_odk":"AAEC"})", "ok"},
      {"no key", 200, R"({"org_id":"org-1"})", "offline: no key"},
      {"no org", 200, R"({"wrapped_odk":"AAEC"})", "offline: no org"},
      {"neither", 200, R"({})", "offline: no org"},
      {"short base64", 200, R"({"org_id":"org-1","wrapped_odk":"AAE"})", "offline: no key"},
      {"url-safe", 200, R"({"org_id":"org-1","wrapped_odk":"-_-_"})", "offline: no key"},
      {"forbidden", 403, R"({"error":"forbidden"})", "refused: forbidden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRelay cloud;
    cloud.wire->answer(c.status, c.answer);
    auto got = cloud.relay.relay_fetch_odk();
    std::string text = failure_of(got);
    if (got) text = got->has_value() ? "ok" : "none";
    EXPECT_EQ(text, c.expected);
    if (got && got->has_value()) {
      EXPECT_EQ((*got)->org_id, "org-1");
      EXPECT_EQ((*got)->wrapped_odk, (std::vector<std::uint8_t>{0, 1, 2}));
    }
    // The body is empty, so it does not tell the service which organisation is meant.
    EXPECT_EQ(body_text(cloud.wire->sent().at(0)), "{}");
  }
}

TEST(RelayDigest, StaleNamesTheExpectedVersion) {
  struct Case {
    std::uint16_t status;
    std::string answer;
    std::string expected;
  };
  // The code digest_ver decides, not the status: even with 500 it means stale. If ver is absent or
  // not a number, the expected version falls back to the one sent plus one, so 7 gives 8. Other
  // codes follow the general mapping, as rate_limited shows.
  const Case cases[] = {
      {200, R"({"ok":true})", "published"},
      {409, R"({"error":"digest_ver","ver":12})", "stale 12"},
      {409, R"({"error":"digest_ver"})", "stale 8"},
      {409, R"({"error":"digest_ver","ver":"12"})", "stale 8"},
      {500, R"({"error":"digest_ver","ver":3})", "stale 3"},
      {429, R"({"error":"rate_limited"})", "offline: rate_limited (429)"},
  };
  std::array<std::uint8_t, 32> key{};
  key[0] = 0xfb;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    ScriptedRelay cloud;
    cloud.wire->answer(c.status, c.answer);
    auto got = cloud.relay.relay_publish_digest(7, key, bytes_of("P"));
    std::string text = failure_of(got);
    if (got) text = got->published ? "published" : "stale " + std::to_string(got->expected_version);
    EXPECT_EQ(text, c.expected);
    const auto sent_requests = cloud.wire->sent();
    const auto& request = sent_requests.at(0);
    // 32 bytes fill ten groups of three and leave two over, so padded base64 takes 11 times 4, or
    // 44 characters; without padding it would be 43.
    EXPECT_EQ(body_json(request)["key"].get<std::string>().size(), 44u);
    EXPECT_EQ(body_json(request)["payload"], "UA==");
    EXPECT_EQ(body_json(request)["ver"], 7);
    EXPECT_EQ(request.timeout, std::chrono::seconds(60));
  }
}

TEST(RelayIssuerClaim, ReadsTheClaim) {
  struct Case {
    std::string answer;
    std::string expected;
  };
  // A refused claim is a normal result that names the current holder. granted and holder must be
  // present with the right type, since without them the answer cannot be understood. latest_epoch
  // may be absent or null, both shown as "none", but 1.5 fails the whole answer instead of being
  // rounded or dropped.
  const Case cases[] = {
      {R"({"granted":true,"holder":"d1"})", "granted d1 none"},
      {R"({"granted":false,"holder":"d2","latest_epoch":9})", "refused d2 9"},
      {R"({"granted":true,"holder":"d1","latest_epoch":null})", "granted d1 none"},
      {R"({"granted":true})", "offline: claim answer: holder: missing"},
      {R"({"granted":true,"holder":null})", "offline: claim answer: holder: not a text"},
      {R"({"granted":"yes","holder":"d1"})", "offline: claim answer: granted: not a boolean"},
      {R"({"granted":true,"holder":"d1","latest_epoch":1.5})", "offline: claim answer: latest_epoch: not a signed 64-bit integer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    ScriptedRelay cloud;
    cloud.wire->answer(200, c.answer);
    // A negative epoch and the forced flag must reach the service as given; the relay does not
    // judge them itself.
    auto got = cloud.relay.relay_issuer_claim(-3, true);
    std::string text = failure_of(got);
    if (got) {
      text = std::string(got->granted ? "granted " : "refused ") + got->holder + " " +
             (got->latest_epoch ? std::to_string(*got->latest_epoch) : "none");
    }
    EXPECT_EQ(text, c.expected);
    EXPECT_EQ(body_text(cloud.wire->sent().at(0)), R"({"action":"issuer_claim","epoch":-3,"forced":true})");
  }
}

TEST(RelayNoValue, SendsNothing) {
  ScriptedRelay cloud;
  // No answer is queued, because the call must succeed without using the transport at all.
  EXPECT_TRUE(cloud.relay.relay_no_value());
  EXPECT_TRUE(cloud.wire->sent().empty());
}

}  // namespace
}  // namespace vx::cloud
