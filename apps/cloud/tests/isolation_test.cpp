// One clinic's computers and owner can never read, change or learn of
// another clinic's rows: each function, called by clinic B for what clinic A
// holds, answers as if nothing were there and leaves A's rows as they were.
#include <gtest/gtest.h>

#include "service_fixture.hpp"

namespace vx::cloudsvc::testing {
namespace {

// Fills the database as clinic A through the service's own calls, then runs a table of calls as
// clinic B and compares A's rows before and after. rows_of_a() turns what A holds into one text;
// SetUp() takes that text as its last step and the test takes it again once the table has run, so
// an unwanted write shows even where the call's answer looked right. A new kind of row needs both
// a write in SetUp() and a query in rows_of_a(), or the comparison cannot notice it. The cases
// share one database and run in table order.
class IsolationTest : public ServiceTest {
 protected:
  // Makes A's rows by calling the functions rather than by inserting them, so they have the form
  // the functions themselves write.
  void SetUp() override {
    ServiceTest::SetUp();
    a_ = clinic("a@clinic.test", "org-a");
    b_ = clinic("b@clinic.test", "org-b");
    // Clinic A holds one of everything.
    const std::vector<std::uint8_t> odk(32, 7), wrap = {9, 9};
    call_json(a_.device, "key-escrow", {{"action", "deposit"}, {"odk", b64(odk)}}, a_.token);
    call_json(a_.device, "key-escrow", {{"action", "set_recovery"}, {"wrapped_odk", b64(wrap)}}, a_.token);
    // A push body is a four-byte length, the JSON of that length, then the batch's bytes, here the
    // single byte "A".
    std::string push(4, '\0');
    const std::string meta = json{{"id", "a-batch"}, {"origin", "dev-a"}, {"from_seq", 0}, {"to_seq", 1},
                                  {"created_at", 1}, {"max_hlc_ms", 1}}.dump();
    // The length is big-endian and only its lowest byte is set, which holds while the JSON is
    // shorter than 256 bytes. This one is 87 bytes long, so the prefix is 00 00 00 57 in hex.
    push[3] = static_cast<char>(meta.size());
    call_signed(a_.device, "sync-push", push + meta + "A", std::nullopt, "application/octet-stream");
    // A stored file takes three steps in this order: init gives the upload address, the PUT brings
    // the bytes, and commit names the same key and size. The snapshot below goes the same way.
    const Reply init = call_json(a_.device, "blob-put", {{"action", "init"}, {"key", std::string(64, 'a')}, {"size", 1}});
    send(storage_call("PUT", init.body.value("upload_url", ""), "A"));
    call_json(a_.device, "blob-put", {{"action", "commit"}, {"key", std::string(64, 'a')}, {"size", 1}});
    const Reply snap = call_json(a_.device, "sync-push", {{"action", "snapshot_init"}, {"id", "a-snap"}, {"size", 1}});
    send(storage_call("PUT", snap.body.value("upload_url", ""), "S"));
    call_json(a_.device, "sync-push", {{"action", "snapshot_commit"}, {"id", "a-snap"}, {"size", 1}, {"vv", {{"dev-a", 1}}}});
    call_json(a_.device, "digest-publish", {{"ver", 1}, {"key", "ka"}, {"payload", "pa"}});
    // Epoch 5 is above the epoch 1 that clinic B later claims with force, so a claim reaching A's
    // row would change the issuer or the epoch in rows_of_a().
    call_json(a_.device, "sync-push", {{"action", "issuer_claim"}, {"epoch", 5}, {"forced", false}});
    Call doctor{"POST", "/functions/v1/doctor-admin", {}, {{"authorization", "Bearer " + a_.token}},
                R"({"action":"add","email":"dr@a.test","password":"x","name":null})", ""};
    // Kept so that clinic B can name a doctor who really exists: its 404 answers then come from
    // the clinic's boundary and not from an unknown id.
    doctor_id_ = send(doctor).body.value("user_id", "");
    call_signed(a_.device, "diag-report", "report of A", std::nullopt, "text/plain");
    // Must stay the last step: a write of A's after this line would look like a change made by
    // clinic B.
    snapshot_of_a_ = rows_of_a();
  }

  // Everything of clinic A, as one text.
  std::string rows_of_a() {
    std::string all;
    // In SQL a null joined with || makes the whole text null, so the columns that may be empty go
    // through coalesce. The last query has no clinic filter: a computer moved to another clinic,
    // or one newly enrolled, changes the text as well.
    for (const char* q : {"SELECT sealed_odk::text || coalesce(wrapped_odk::text, '') || recovery_gen || releases FROM escrows WHERE org_id = 'org-a'",
                          "SELECT string_agg(id || ':' || kind, ',' ORDER BY id) FROM escrow_events WHERE org_id = 'org-a'",
                          "SELECT string_agg(id || to_seq, ',') FROM batches WHERE org_id = 'org-a'",
                          "SELECT string_agg(origin || head, ',') FROM heads WHERE org_id = 'org-a'",
                          "SELECT string_agg(key || committed, ',') FROM blobs WHERE org_id = 'org-a'",
                          "SELECT id || vv::text FROM snapshots WHERE org_id = 'org-a'",
                          "SELECT digest_ver || coalesce(digest_payload, '-') || coalesce(issuer, '-') || coalesce(latest_epoch, 0) "
                          "|| coalesce(wrapped_odk, '-') FROM organisations WHERE id = 'org-a'",
                          "SELECT string_agg(user_id || email || password_hash, ',') FROM doctors WHERE org_id = 'org-a'",
                          "SELECT string_agg(device_id, ',') FROM diag_reports WHERE org_id = 'org-a'",
                          "SELECT string_agg(id || org_id, ',') FROM devices"}) {
      // string_agg over no rows gives one row holding null, while a plain SELECT gives no row.
      // Both become "-", and the row count is tested first so that a missing row is not read.
      const PgResult r = sql(q);
      all += (r.rows() == 0 || r.null(0, 0) ? std::string("-") : r.text(0, 0)) + "\n";
    }
    return all;
  }

  Clinic a_, b_;
  std::string doctor_id_;
  std::string snapshot_of_a_;
};

TEST_F(IsolationTest, EachFunctionRefusesOrAnswersOnlyForTheCallersClinic) {
  const std::string blob_key(64, 'a');
  // One call by clinic B with the status it must get. An empty check means that the status alone
  // decides.
  struct Case {
    const char* name;
    // Held as a function so that the request is made when the loop reaches it, after the cases
    // before it have taken effect.
    std::function<Reply()> call;
    int status;
    std::function<void(const Reply&)> check;
  };
  // The ids "a-batch" and "a-snap" both begin with "a-", so one search of the raw answer finds
  // either, in whatever field it might stand.
  const auto no_a = [](const Reply& r) { EXPECT_EQ(r.raw.find("a-"), std::string::npos) << r.raw; };
  // The order matters: the list and the fetch of "a-batch" expect nothing and so come before the
  // push that gives clinic B a batch of that very id.
  const Case cases[] = {
      {"escrow status", [&] { return call_json(b_.device, "key-escrow", {{"action", "status"}}); }, 200,
       [](const Reply& r) { EXPECT_EQ(r.body["present"], false); }},
      {"escrow release of A", [&] { return call_json(b_.device, "key-escrow", {{"action", "release"}, {"purpose", "restore"}, {"org_id", "org-a"}}, b_.token); },
       403, [](const Reply& r) { EXPECT_EQ(r.error(), "org_not_yours"); }},
      {"escrow with A's computer", [&] { return call_json(a_.device, "key-escrow", {{"action", "log"}}, b_.token); }, 403,
       [](const Reply& r) { EXPECT_EQ(r.error(), "device_in_other_org"); }},
      {"escrow log", [&] { return call_json(b_.device, "key-escrow", {{"action", "log"}}, b_.token); }, 200,
       [](const Reply& r) { EXPECT_EQ(r.body["events"].size(), 0u); }},
      {"escrow release", [&] { return call_json(b_.device, "key-escrow", {{"action", "release"}, {"purpose", "join"}}, b_.token); }, 404,
       [](const Reply& r) { EXPECT_EQ(r.error(), "escrow_missing"); }},
      {"escrow deposit over A", [&] { return call_json(b_.device, "key-escrow", {{"action", "deposit"}, {"org_id", "org-a"}, {"odk", b64(std::vector<std::uint8_t>(32, 1))}}, b_.token); },
       403, [](const Reply& r) { EXPECT_EQ(r.error(), "org_not_yours"); }},
      {"doctor list", [&] { return send(Call{"POST", "/functions/v1/doctor-admin", {}, {{"authorization", "Bearer " + b_.token}}, R"({"action":"list"})", ""}); },
       200, [](const Reply& r) { EXPECT_EQ(r.body["doctors"].size(), 0u); }},
      {"doctor remove", [&] { return send(Call{"POST", "/functions/v1/doctor-admin", {}, {{"authorization", "Bearer " + b_.token}}, json{{"action", "remove"}, {"user_id", doctor_id_}}.dump(), ""}); },
       404, nullptr},
      {"doctor password", [&] { return send(Call{"POST", "/functions/v1/doctor-admin", {}, {{"authorization", "Bearer " + b_.token}}, json{{"action", "set_password"}, {"user_id", doctor_id_}, {"password", "mine"}}.dump(), ""}); },
       404, nullptr},
      {"doctor add A's e-mail", [&] { return send(Call{"POST", "/functions/v1/doctor-admin", {}, {{"authorization", "Bearer " + b_.token}}, R"({"action":"add","email":"dr@a.test","password":"x","name":null})", ""}); },
       409, nullptr},
      {"pull list", [&] { return call_json(b_.device, "sync-pull", {{"action", "list"}, {"since", json::object()}}); }, 200,
       [&](const Reply& r) { EXPECT_EQ(r.body["batches"].size(), 0u); EXPECT_TRUE(r.body["latest_snapshot"].is_null()); no_a(r); }},
      {"pull A's batch", [&] { return call_json(b_.device, "sync-pull", {{"action", "batch"}, {"id", "a-batch"}}); }, 404, nullptr},
      {"pull A's snapshot", [&] { return call_json(b_.device, "sync-pull", {{"action", "snapshot"}, {"id", "a-snap"}}); }, 404, nullptr},
      {"push A's batch id", [&] {
         // The same framing and id as A's push in SetUp(), with "B" as the batch's byte. Being
         // accepted shows that an id is taken per clinic; the comparison at the end shows that A's
         // batch row stayed.
         std::string push(4, '\0');
         const std::string meta = json{{"id", "a-batch"}, {"origin", "dev-a"}, {"from_seq", 0}, {"to_seq", 1}, {"created_at", 1}, {"max_hlc_ms", 1}}.dump();
         push[3] = static_cast<char>(meta.size());
         return call_signed(b_.device, "sync-push", push + meta + "B", std::nullopt, "application/octet-stream");
       }, 200, [](const Reply& r) { EXPECT_EQ(r.body["outcome"], "accepted"); }},
      {"commit A's snapshot", [&] { return call_json(b_.device, "sync-push", {{"action", "snapshot_commit"}, {"id", "a-snap"}, {"size", 1}, {"vv", json::object()}}); },
       400, nullptr},
      {"prune", [&] { return call_json(b_.device, "sync-push", {{"action", "prune"}, {"cutoff_ms", 1LL << 50}}); }, 200,
       [](const Reply& r) { EXPECT_EQ(r.body["pruned"], 0); }},
      {"issuer claim", [&] { return call_json(b_.device, "sync-push", {{"action", "issuer_claim"}, {"epoch", 1}, {"forced", true}}); }, 200,
       [&](const Reply& r) { EXPECT_EQ(r.body["holder"], b_.device.device_id); }},
      {"blob has", [&] { return call_json(b_.device, "blob-put", {{"action", "has"}, {"key", blob_key}}); }, 200,
       [](const Reply& r) { EXPECT_EQ(r.body["exists"], false); }},
      {"blob commit", [&] { return call_json(b_.device, "blob-put", {{"action", "commit"}, {"key", blob_key}, {"size", 1}}); }, 400, nullptr},
      {"blob get", [&] { return call_json(b_.device, "blob-get", {{"key", blob_key}}); }, 404, nullptr},
      {"odk fetch", [&] { return call_json(b_.device, "odk-fetch", json::object()); }, 404, nullptr},
      {"digest publish", [&] { return call_json(b_.device, "digest-publish", {{"ver", 1}, {"key", "kb"}, {"payload", "pb"}}); }, 200, nullptr},
      {"diag report", [&] { return call_signed(b_.device, "diag-report", "report of B", std::nullopt, "text/plain"); }, 200, nullptr},
  };
  // The expectations do not stop the loop, so one wrong answer still lets the remaining cases run,
  // and the case's name says which it was.
  for (const Case& k : cases) {
    const Reply r = k.call();
    EXPECT_EQ(r.status, k.status) << k.name << ": " << r.raw;
    // Calling an empty std::function throws, so the cases given nullptr are skipped here.
    if (k.check) k.check(r);
  }
  // One comparison covers the whole table. On a difference the two texts show which query's line
  // changed, not which case changed it.
  EXPECT_EQ(rows_of_a(), snapshot_of_a_);
  // Looked up by its text, since both clinics have sent a report: B's must be filed under the
  // caller's own clinic.
  EXPECT_EQ(sql("SELECT org_id FROM diag_reports WHERE body = 'report of B'").text(0, 0), "org-b");
}

}  // namespace
}  // namespace vx::cloudsvc::testing
