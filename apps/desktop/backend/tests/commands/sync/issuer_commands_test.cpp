// The issuer overview in this process: the answer's keys in their order, the
// highest number over every patient row, the devices as listed, and the gate.

#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "commands/groups.hpp"
#include "commands/sync/sync_group.hpp"
#include "vx/db/clinic/devices.hpp"
#include "vx/db/clinic/file_number.hpp"
#include "vx/db/clinic/users.hpp"

namespace vx::app::testing {
namespace {

using Json = nlohmann::json;

// Runs the commands against a finished clinic in which this device starts as the issuer. Other
// computers are played by inserted device rows and by updates applied as remote changes.
class IssuerCommands : public CommandFixture {
 protected:
  // The patient commands are added so that tests can create real patients and see whether a number
  // is issued, and which one.
  std::vector<CommandEntry> commands() override {
    std::vector<CommandEntry> table = sync_commands();
    for (const CommandEntry& e : patients_commands()) table.push_back(e);
    return table;
  }
  // The live file-number row as text, to see that a refusal wrote nothing.
  std::string issuer_row() {
    // The ifnull calls matter: in SQL, joining text with NULL gives NULL, so a row without a
    // hand-off would otherwise lose its whole text and two different rows could compare equal.
    return q("SELECT issuer_device_id || '|' || last_issued || '|' || ifnull(handoff_to_device_id, '-') || '|' || "
             "ifnull(handoff_at_number, '-') || '|' || epoch FROM file_number_state WHERE deleted_at IS NULL");
  }
  // The signed-in user as one who is not the owner.
  void sign_in_as_reception() {
    // Changes a copy of the stored user. ASSERT_TRUE leaves just this helper when it fails, which
    // is why callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    auto owner = vx::db::user_get(*db_, q("SELECT id FROM users LIMIT 1"));
    ASSERT_TRUE(owner);
    vx::db::User reception = *owner;
    reception.is_owner = false;
    sign_in_as(reception);
  }
  // Passes no file number, so the number has to come from the issuer's counter, or the command is
  // refused with the reason why it cannot.
  CommandAnswer new_patient(const std::string& name) {
    return call("patients_create", {{"input", {{"nameEn", name}, {"phones", Json::array()}}}});
  }
  // The base set-up must run first, since the clinic is created in the store it prepares.
  void SetUp() override {
    CommandFixture::SetUp();
    create_finished_clinic();
  }
  // The next launch of the program on this store: a new handle, its clock
  // at `wall_ms`, given the start's initialisation.
  std::shared_ptr<AppState> start_again(std::int64_t wall_ms, const std::string& version = kTestVersion) {
    // The key is read again from the key file, as a real launch would do, instead of being
    // borrowed from the fixture. The fixture's own handle stays open, so the tests can read
    // through it what the new start wrote.
    auto read = vx::db::read_db_key_file(folder_.key_file());
    EXPECT_TRUE(read && std::holds_alternative<vx::db::KeyLoaded>(*read));
    auto key = std::get<vx::db::KeyLoaded>(std::move(*read)).key;
    auto db = vx::db::open_database(folder_.db_file().string(), key.span(), version);
    EXPECT_TRUE(db);
    (*db)->set_wall_clock([wall_ms] { return wall_ms; });
    // The state runs on the fixture's clocks; wall_ms goes to the database handle alone. The
    // lambda above captures it by value because the handle outlives this call.
    auto state = std::make_shared<AppState>(folder_.data(), version, clock_.clocks());
    init_after_db_open(*state, std::move(*db), std::move(key));
    return state;
  }
  // A failed call is reported with its code and message, then yields a null Json. Looking up a key
  // in that throws, so the test ends there instead of going on with made-up values.
  Json overview() {
    auto a = call("issuer_overview");
    EXPECT_TRUE(a.value) << a.code << " " << a.message;
    return a.value.value_or(Json());
  }
};

TEST_F(IssuerCommands, AFreshClinicAnswersInItsKeyOrder) {
  auto a = call("issuer_overview");
  ASSERT_TRUE(a.value) << a.raw;
  const std::string me = db_->device_id();
  const Json& status = a.value->at("status");
  // The raw text is compared because nlohmann::json sorts its keys when parsing and would hide the
  // order. The three numbers are taken from the answer itself, so this pins keys, order and form;
  // how next relates to lastIssued is checked separately.
  EXPECT_EQ(a.raw.substr(0, a.raw.find("\"devices\"")),
            R"({"status":{"issuerDeviceId":")" + me + R"(","isIssuer":true,"lastIssued":)" +
                std::to_string(status.at("lastIssued").get<std::int64_t>()) + R"(,"next":)" +
                std::to_string(status.at("next").get<std::int64_t>()) + R"(,"handoffToDeviceId":null,"epoch":)" +
                std::to_string(status.at("epoch").get<std::int64_t>()) + "},");
  EXPECT_EQ(status.at("next"), status.at("lastIssued").get<std::int64_t>() + 1);
  const std::string tail = a.raw.substr(a.raw.find("],\"takeoverGap\""));
  EXPECT_EQ(tail, R"(],"takeoverGap":50,"cloudAvailable":false,"highestNumberSeen":null,"restoredFrom":null})");
  ASSERT_EQ(a.value->at("devices").size(), 1u);
  // 11 is the length of the searched text, "devices":[ with its quotes, so the rest starts at the
  // first device's opening brace.
  const std::string device = a.raw.substr(a.raw.find("\"devices\":[") + 11);
  // Cut before lastSeenAt, whose value depends on the clock. For the remaining keys the order is
  // checked by position.
  EXPECT_EQ(device.substr(0, device.find("\"lastSeenAt\"")),
            R"({"id":")" + me + R"(","name":"Front desk","isThisDevice":true,"status":"active",)");
  EXPECT_LT(device.find("\"lastSeenAt\""), device.find("\"appVersion\""));
}

TEST_F(IssuerCommands, TheHighestNumberCountsDeletedPatientsAndTheDevicesAsListed) {
  // The patient without a number, added next, must neither raise nor blank the maximum, so the
  // answer stays 7.
  const std::string seven = insert("patients", {{"name_en", std::string("Mona")}, {"file_number", std::int64_t{7}}});
  insert("patients", {{"name_en", std::string("No number")}});
  EXPECT_EQ(overview().at("highestNumberSeen"), 7);
  const std::string forty = insert("patients", {{"name_en", std::string("Omar")}, {"file_number", std::int64_t{40}}});
  // If deleted rows were skipped, the highest number would fall back to 7, and numbers up to 40
  // that were already given out would look free.
  apply_as_remote("UPDATE patients SET deleted_at = 1 WHERE id = '" + forty + "'");
  EXPECT_EQ(overview().at("highestNumberSeen"), 40) << "a deleted patient's number still counts";

  // The clock moves on a second between the two inserts, so the devices have different joining
  // times and their expected places, 1 and 2, do not rest on a tie.
  clock_.set_wall_ms(1'700'000'001'000);
  const std::string nameless = insert("devices", {});
  clock_.set_wall_ms(1'700'000'002'000);
  const std::string revoked = insert("devices", {{"name", std::string("Old laptop")}, {"status", std::string("revoked")},
                                                 {"app_version", std::string("0.9.0")}, {"last_seen_at", std::int64_t{5}}});
  const std::string gone = insert("devices", {{"name", std::string("Gone")}});
  apply_as_remote("UPDATE devices SET deleted_at = 9 WHERE id = '" + gone + "'");

  Json devices = overview().at("devices");
  // This device, the nameless one and the revoked one. Revoking keeps a device in the list; a
  // deletion mark removes it.
  ASSERT_EQ(devices.size(), 3u) << devices.dump();
  EXPECT_EQ(devices.at(0).at("isThisDevice"), true);
  for (std::size_t i = 1; i < 3; ++i) {
    // The joining time is checked for its type and then taken out, so that the rest of the entry
    // can be compared as a whole, unexpected extra keys included.
    EXPECT_TRUE(devices.at(i).at("joinedAt").is_number_integer()) << devices.at(i).dump();
    devices.at(i).erase("joinedAt");
  }
  // Inserted without any values: the status comes out as active by default and the absent texts
  // and times as null, with no key left out.
  EXPECT_EQ(devices.at(1), (Json{{"id", nameless}, {"name", nullptr}, {"isThisDevice", false}, {"status", "active"},
                                 {"lastSeenAt", nullptr}, {"appVersion", nullptr}, {"isFormerThisDevice", false},
                                 {"restoredAs", nullptr}}));
  EXPECT_EQ(devices.at(2), (Json{{"id", revoked}, {"name", "Old laptop"}, {"isThisDevice", false}, {"status", "revoked"},
                                 {"lastSeenAt", 5}, {"appVersion", "0.9.0"}, {"isFormerThisDevice", false},
                                 {"restoredAs", nullptr}}));
  (void)seven;
}

TEST_F(IssuerCommands, ThisComputerIsSeenAtEachStartAtMostHourly) {
  const Json joined = overview().at("devices").at(0);
  const std::int64_t joined_at = joined.at("joinedAt");
  EXPECT_EQ(joined.at("lastSeenAt"), joined_at) << "a new row is seen when it joins";
  // Two intervals after joining, so the start is clearly past the limit and has to renew
  // lastSeenAt.
  const std::int64_t restart = joined_at + 2 * vx::db::kDeviceSeenIntervalMs;
  auto first = start_again(restart);
  Json me = overview().at("devices").at(0);
  // At least the restart time rather than equal to it, so the stored stamp may run slightly ahead
  // of the wall clock.
  EXPECT_GE(me.at("lastSeenAt").get<std::int64_t>(), restart);
  EXPECT_EQ(me.at("joinedAt"), joined_at);

  // Within the hour a start writes nothing, unless the program changed.
  const std::string writes = q("SELECT count(*) FROM sync_tx");
  // Ten minutes after the previous start, with the same version: lastSeenAt and the transaction
  // count must both stand still.
  auto soon = start_again(restart + 600'000);
  EXPECT_EQ(overview().at("devices").at(0).at("lastSeenAt"), me.at("lastSeenAt"));
  EXPECT_EQ(q("SELECT count(*) FROM sync_tx"), writes);
  // Under twelve minutes after the renewing start, so time alone would not cause a write. The new
  // version does, and it renews lastSeenAt along with appVersion.
  auto updated = start_again(restart + 700'000, "1.1.0");
  me = overview().at("devices").at(0);
  EXPECT_EQ(me.at("appVersion"), "1.1.0");
  EXPECT_GE(me.at("lastSeenAt").get<std::int64_t>(), restart + 700'000);
}

TEST_F(IssuerCommands, APendingHandOffIsNotIssuingAndAnyUserSeesIt) {
  const std::string target = insert("devices", {{"name", std::string("Surgery 2")}});
  // Begun through the database function with no user, so this test depends on the overview and not
  // on the begin command or its owner check.
  auto begun = vx::db::with_write_tx(*db_, vx::db::Actor{std::nullopt, vx::db::WriteSource::System},
                                     [&](vx::db::WriteTx& tx) { return vx::db::begin_issuer_handoff(tx, target); });
  ASSERT_TRUE(begun) << vx::db::db_error_display(begun.error());

  // Switched after the hand-off has begun. The overview below must answer a user who is not the
  // owner.
  ASSERT_NO_FATAL_FAILURE(sign_in_as_reception());
  const Json status = overview().at("status");
  EXPECT_EQ(status.at("issuerDeviceId"), db_->device_id());
  EXPECT_EQ(status.at("handoffToDeviceId"), target);
  // The row still names this device as issuer, yet isIssuer is false: the flag means "may issue
  // now", so comparing the two device ids is not enough to work it out.
  EXPECT_EQ(status.at("isIssuer"), false);
  EXPECT_EQ(status.at("next"), status.at("lastIssued").get<std::int64_t>() + 1);
}

TEST_F(IssuerCommands, TheSessionGateComesFirst) {
  // Without this check a logout that failed would leave the session open and make the next
  // expectation misleading.
  ASSERT_TRUE(call("auth_logout").value);
  EXPECT_EQ(call("issuer_overview").code, "not_authenticated");
}

TEST_F(IssuerCommands, TheHighestNumberIsReadFromTheFileNumberIndex) {
  auto conn = db_->lock_reader();
  auto st = conn->prepare("EXPLAIN QUERY PLAN SELECT max(file_number) FROM patients");
  ASSERT_TRUE(st);
  std::string plan;
  while (true) {
    auto row = st->step();
    ASSERT_TRUE(row);
    if (!*row) break;
    // Column 3 of EXPLAIN QUERY PLAN holds the readable detail. The added line break ends each
    // step's text, and the check for a full scan below relies on it.
    plan += std::string(st->column_text(3)) + "\n";
  }
  EXPECT_NE(plan.find("patients_file_no"), std::string::npos) << plan;
  // The line break is part of the search: a plain table scan ends right after the name, whereas a
  // step that goes through an index continues with "USING" and does not match.
  EXPECT_EQ(plan.find("SCAN patients\n"), std::string::npos) << plan;
}

TEST_F(IssuerCommands, BeginningAHandOffChecksInOrderAndStopsTheNumbering) {
  const std::string me = db_->device_id();
  const std::string surgery = insert("devices", {{"name", std::string("Surgery 2")}});
  const std::string lab = insert("devices", {{"name", std::string("Lab")}});
  const std::string revoked = insert("devices", {{"status", std::string("revoked")}});
  const std::string gone = insert("devices", {{"name", std::string("Gone")}});
  apply_as_remote("UPDATE devices SET deleted_at = 9 WHERE id = '" + gone + "'");
  ASSERT_TRUE(new_patient("Mona").value);
  // Taken after Mona got her number, so the counter has moved and an accidental write to any of
  // its parts would show.
  const std::string before = issuer_row();
  (void)changed_topics();

  struct Refusal {
    std::string target;
    std::string code;
  };
  // A revoked or deleted device is refused with the same code as one that does not exist. The id
  // with a leading space shows that the target is matched exactly and not trimmed.
  const std::vector<Refusal> refusals = {
      {me, "handoff_to_self"}, {revoked, "unknown_device"}, {gone, "unknown_device"},
      {"no-such-device", "unknown_device"}, {"", "unknown_device"}, {" " + surgery, "unknown_device"},
  };
  for (const Refusal& r : refusals) {
    auto a = call("issuer_handoff_begin", {{"targetDeviceId", r.target}});
    EXPECT_EQ(a.code, r.code) << "'" << r.target << "'";
    EXPECT_EQ(a.message, "validation failed: " + r.code);
    EXPECT_EQ(issuer_row(), before) << "nothing written";
  }
  // Earlier announcements were drained before the loop, so an event found here could only come
  // from a refused call.
  EXPECT_TRUE(changed_topics().empty());

  auto begun = call("issuer_handoff_begin", {{"targetDeviceId", surgery}});
  ASSERT_TRUE(begun.value) << begun.raw;
  const Json& status = begun.value->at("status");
  // The role is still recorded for this device, but issuing stops as soon as the hand-off begins,
  // before the target has accepted.
  EXPECT_EQ(status.at("isIssuer"), false);
  EXPECT_EQ(status.at("issuerDeviceId"), me);
  EXPECT_EQ(status.at("handoffToDeviceId"), surgery);
  // Beginning announces the same topic twice, while cancelling and accepting announce it once. The
  // longer wait leaves time for both.
  EXPECT_EQ(changed_topics(std::chrono::milliseconds(500)),
            (std::vector<std::string>{R"(["file_number_state"])", R"(["file_number_state"])"}));
  const std::string last = q("SELECT last_issued FROM file_number_state");
  // The hand-off keeps the last number issued at its beginning. Since this device issues nothing
  // more, the two stay equal while it is pending.
  EXPECT_EQ(q("SELECT handoff_at_number FROM file_number_state"), last);

  // The refused patient must not use up a number, so next is unchanged on the line below.
  EXPECT_EQ(new_patient("Omar").code, "issuer_handoff_pending");
  EXPECT_EQ(call("issuer_overview").value->at("status").at("next"), status.at("next"));

  // A second begin replaces the target.
  auto again = call("issuer_handoff_begin", {{"targetDeviceId", lab}});
  ASSERT_TRUE(again.value) << again.raw;
  EXPECT_EQ(again.value->at("status").at("handoffToDeviceId"), lab);
  // Choosing another target is not a change of issuer, so the epoch stays. It rises when a device
  // accepts or takes over.
  EXPECT_EQ(again.value->at("status").at("epoch"), status.at("epoch"));

  // Without the cloud nothing tells whether the target has accepted: the
  // owner's word is asked for first, and nothing is written until it comes.
  (void)changed_topics(std::chrono::milliseconds(200));
  const std::string pending = issuer_row();
  // A missing flag, false and null are treated alike: nothing but an explicit true counts as the
  // owner's word.
  for (const Json& args : {Json::object(), Json{{"confirmUnchecked", false}}, Json{{"confirmUnchecked", nullptr}}}) {
    auto unchecked = call("issuer_handoff_cancel", args);
    EXPECT_EQ(unchecked.code, "handoff_cancel_unchecked") << args.dump();
    EXPECT_EQ(issuer_row(), pending);
  }
  // A text is not read as a yes. It fails as a malformed argument, before the question of
  // confirmation arises.
  EXPECT_EQ(call("issuer_handoff_cancel", {{"confirmUnchecked", "yes"}}).code, "bridge");
  EXPECT_TRUE(changed_topics().empty());

  // Cancelling gives the numbering back, with the same epoch; twice is fine.
  for (int i = 0; i < 2; ++i) {
    // The second round finds no hand-off to withdraw, yet answers with the same status and still
    // announces the topic.
    auto cancelled = call("issuer_handoff_cancel", {{"confirmUnchecked", true}});
    ASSERT_TRUE(cancelled.value) << cancelled.raw;
    EXPECT_EQ(cancelled.value->at("status").at("isIssuer"), true);
    EXPECT_EQ(cancelled.value->at("status").at("handoffToDeviceId"), nullptr);
    EXPECT_EQ(cancelled.value->at("status").at("epoch"), status.at("epoch"));
    EXPECT_EQ(changed_topics(std::chrono::milliseconds(500)), (std::vector<std::string>{R"(["file_number_state"])"}));
  }
  // The creation that was refused during the hand-off now goes through, so cancelling restores the
  // issuing itself and not just the flag.
  EXPECT_TRUE(new_patient("Omar").value);
}

TEST_F(IssuerCommands, TheAddressedDeviceAcceptsWhoeverIsTheIssuer) {
  const std::string me = db_->device_id();
  const std::string other = insert("devices", {{"name", std::string("Reception 2")}});
  // Being the issuer does not help here: accepting needs a hand-off addressed to this device.
  EXPECT_EQ(call("issuer_handoff_accept").code, "no_handoff_for_this_device");

  // The other computer is the issuer and offers the role to this one.
  apply_as_remote("UPDATE file_number_state SET issuer_device_id = '" + other + "', epoch = epoch + 1, last_issued = 120");
  // Sent without the confirmation, yet the answer is not_issuer: the role is checked before the
  // owner's word is asked for.
  EXPECT_EQ(call("issuer_handoff_cancel").code, "not_issuer");
  EXPECT_EQ(call("issuer_handoff_begin", {{"targetDeviceId", me}}).code, "not_issuer") << "checked before the target";
  EXPECT_EQ(call("issuer_handoff_accept").code, "no_handoff_for_this_device");
  // The offer arrives as a remote change to the counter's row, the way the other computer's begin
  // would reach this one.
  apply_as_remote("UPDATE file_number_state SET handoff_to_device_id = '" + me + "', handoff_at_number = 120");
  const Json offered = call("issuer_overview").value->at("status");
  EXPECT_EQ(offered.at("isIssuer"), false);
  // An offer alone changes nothing: this device is named as the target but may not issue until it
  // accepts, as the refused patient below shows.
  EXPECT_EQ(offered.at("handoffToDeviceId"), me);
  EXPECT_EQ(call("issuer_handoff_cancel").code, "not_issuer") << "only the issuer withdraws";
  EXPECT_EQ(new_patient("Mona").code, "not_issuer");

  (void)changed_topics();
  auto accepted = call("issuer_handoff_accept");
  ASSERT_TRUE(accepted.value) << accepted.raw;
  const Json& status = accepted.value->at("status");
  EXPECT_EQ(status.at("issuerDeviceId"), me);
  EXPECT_EQ(status.at("isIssuer"), true);
  EXPECT_EQ(status.at("handoffToDeviceId"), nullptr);
  // The epoch rises by one with the change of issuer, while lastIssued is taken over as it was, so
  // numbering goes on from 120 to 121 without a gap.
  EXPECT_EQ(status.at("epoch"), offered.at("epoch").get<std::int64_t>() + 1);
  EXPECT_EQ(status.at("lastIssued"), 120);
  EXPECT_EQ(status.at("next"), 121);
  EXPECT_EQ(changed_topics(std::chrono::milliseconds(500)), (std::vector<std::string>{R"(["file_number_state"])"}));
  auto mona = new_patient("Mona");
  ASSERT_TRUE(mona.value) << mona.raw;
  // The number announced as next is the one really given out.
  EXPECT_EQ(mona.value->at("fileNumber"), 121);
}

TEST_F(IssuerCommands, OnlyTheOwnerMovesTheRole) {
  const std::string other = insert("devices", {{"name", std::string("Surgery 2")}});
  const std::string before = issuer_row();
  ASSERT_NO_FATAL_FAILURE(sign_in_as_reception());
  // The target is a valid device and this computer is the issuer, so the user is the one thing
  // that can be refused here.
  EXPECT_EQ(call("issuer_handoff_begin", {{"targetDeviceId", other}}).code, "owner_only");
  EXPECT_EQ(call("issuer_handoff_accept").code, "owner_only");
  EXPECT_EQ(call("issuer_handoff_cancel").code, "owner_only");
  EXPECT_EQ(issuer_row(), before);
  // A number in place of the id is refused as a malformed argument even for a user who may not
  // begin a hand-off: arguments are read before ownership is checked.
  EXPECT_EQ(call("issuer_handoff_begin", {{"targetDeviceId", 5}}).code, "bridge");
}

TEST_F(IssuerCommands, ATakeoverWithoutTheCloudContinuesFiftyPastTheHighestNumber) {
  const std::string me = db_->device_id();
  const std::string lost = insert("devices", {{"name", std::string("Lost laptop")}});
  const std::string before = issuer_row();
  const Json wrong = {{"secret", "0000"}, {"withoutCloud", true}};
  // This device is already the issuer during all these refusals, so the codes reveal the order of
  // the checks: first the secret, then the cloud, and last whether there is anything to take over.
  EXPECT_EQ(call("issuer_takeover", wrong).code, "bad_credentials");
  EXPECT_EQ(call("issuer_takeover", {{"secret", "2580"}, {"withoutCloud", false}}).code, "takeover_needs_online");
  EXPECT_EQ(call("issuer_takeover", {{"secret", "2580"}, {"withoutCloud", true}}).code, "already_issuer");
  EXPECT_EQ(issuer_row(), before) << "nothing written";
  // withoutCloud has no default: leaving it out is a malformed call, not a quiet choice of either
  // way.
  EXPECT_EQ(call("issuer_takeover", {{"secret", "2580"}}).code, "bridge");

  struct Case {
    std::int64_t stored;
    std::optional<std::int64_t> highest;
    std::int64_t last;
  };
  // The new counter is the larger of the stored one and the highest number seen, plus 50. With 0
  // and no patients that is 50; with 120 and 135 it is 185; with 200 and 135 it is 250. The gap
  // leaves room for numbers the lost issuer gave out unseen.
  const std::vector<Case> cases = {{0, std::nullopt, 50}, {120, 135, 185}, {200, 135, 250}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // The first case needs an empty table. The second adds the patient with number 135, and the
    // third reuses it, which is why both have the same highest number.
    if (c.highest && q("SELECT count(*) FROM patients") == "0")
      insert("patients", {{"name_en", std::string("Seen")}, {"file_number", *c.highest}});
    // The lost laptop is the issuer, its hand-off to a third computer pending.
    apply_as_remote("UPDATE file_number_state SET issuer_device_id = '" + lost + "', epoch = epoch + 1, last_issued = " +
                    std::to_string(c.stored) + ", handoff_to_device_id = 'third', handoff_at_number = 3");
    // Read after the remote update, which raises the epoch itself, so the comparison below
    // measures the takeover's own step of one.
    const std::int64_t epoch = std::stoll(q("SELECT epoch FROM file_number_state"));
    auto taken = call("issuer_takeover", {{"secret", "2580"}, {"withoutCloud", true}});
    ASSERT_TRUE(taken.value) << taken.raw;
    const Json& status = taken.value->at("status");
    EXPECT_EQ(status.at("issuerDeviceId"), me);
    EXPECT_EQ(status.at("isIssuer"), true);
    EXPECT_EQ(status.at("handoffToDeviceId"), nullptr);
    EXPECT_EQ(status.at("epoch"), epoch + 1);
    EXPECT_EQ(status.at("lastIssued"), c.last);
    EXPECT_EQ(status.at("next"), c.last + 1);
    // Both halves of the lost laptop's pending hand-off are cleared, the target and the number, so
    // the third computer has nothing left to accept.
    EXPECT_EQ(q("SELECT ifnull(handoff_at_number, '-') FROM file_number_state"), "-");
  }
}

}  // namespace
}  // namespace vx::app::testing
