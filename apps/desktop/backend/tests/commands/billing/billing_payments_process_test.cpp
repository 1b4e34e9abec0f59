// The payment commands through the real program over its loopback transport,
// on issued invoices written beside it through the billing data: receipt
// numbers and refusals, reversals, payments sent at once, and what each write
// announces.

#include <gtest/gtest.h>

#include <future>

#include <nlohmann/json.hpp>

#include "data_fixture.hpp"
#include "running_program.hpp"
#include "store_beside.hpp"
#include "vx/db/billing/invoice_drafts.hpp"
#include "vx/db/billing/invoice_issuing.hpp"
#include "vx/db/billing/invoice_lines.hpp"
#include "vx/db/billing/payment_methods.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using Topics = std::vector<std::string>;

// One long run whose steps build on each other: the receipt numbers expected from the twenty
// payments at the end continue from the two taken at the start. Adding or removing a successful
// payment in between shifts them.
TEST(PaymentsProcess, WorkedPaymentsAndTheirAnnouncementsOverTheTransport) {
  // Declared first and so destroyed last, after the program and the store that use the directory.
  TempDir root;
  Running app(root.path(), {});
  ASSERT_TRUE(app.ready());
  ASSERT_EQ(app.post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor", "97531")}}).status, 200);
  ASSERT_EQ(app.post("recovery_skip").status, 200);
  Beside store(root.path());
  ASSERT_TRUE(store.open());
  // The methods are seeded straight into the store, and the id looked up next is needed by every
  // payment below.
  ASSERT_TRUE(vx::db::with_write_tx(store.db(), vx::db::Actor{std::nullopt, vx::db::WriteSource::System},
                                    [](vx::db::WriteTx& tx) { return vx::db::seed_payment_methods(tx); }));
  const std::string cash = store.text("SELECT id FROM payment_methods WHERE code = 'cash'");
  auto patient = app.post("patients_create", {{"input", {{"nameEn", "Mona"}, {"phones", Json::array()}}}});
  ASSERT_EQ(patient.status, 200) << patient.text;
  const std::string patient_id = patient.body.at("id");
  auto visit = app.post("visit_create", {{"patientId", patient_id}, {"input", Json::object()}});
  ASSERT_EQ(visit.status, 200) << visit.text;
  // The visit command answers with the bare id as a JSON string, unlike the patient command, whose
  // answer is an object with an id member.
  const std::string visit_id = visit.body;
  // An issued invoice of one line on the visit, as the invoice screen leaves it.
  auto invoice = [&](const std::string& visit, std::int64_t total) {
    // Draft, line and issuing share one write transaction, and the first step that fails hands its
    // error out in place of the id.
    auto id = vx::db::with_write_tx(store.db(), vx::db::Actor{std::nullopt, vx::db::WriteSource::Ui},
                                    [&](vx::db::WriteTx& tx) -> vx::db::DbResult<std::string> {
                                      vx::db::DraftInput draft;
                                      draft.visit_id = visit;
                                      auto inv = vx::db::create_invoice_draft(tx, patient_id, draft);
                                      if (!inv) return inv;
                                      vx::db::LineInput line;
                                      line.description_en = "Crown";
                                      line.unit_price_pt = total;
                                      // Keeps tax out of the invoice, so the amount charged is
                                      // exactly the total asked for.
                                      line.vat_exempt = true;
                                      if (auto r = vx::db::add_invoice_line(tx, *inv, line); !r)
                                        return std::unexpected(r.error());
                                      if (auto r = vx::db::issue_invoice(tx, *inv, false); !r)
                                        return std::unexpected(r.error());
                                      return inv;
                                    });
    // The message is evaluated only when the expectation fails, so error() is not called on a
    // successful result.
    EXPECT_TRUE(id) << vx::db::db_error_display(id.error());
  };
  invoice(visit_id, 100'000);
  auto events = app.events();
  ASSERT_TRUE(events->open());
  // Clears what the setup announced, so the next change read is the first payment's own.
  events->drain();

  // Returns the whole answer without checking it, so it serves accepted and refused payments
  // alike.
  auto pay = [&](std::int64_t amount) {
    return app.post("payment_record", {{"input", {{"appliesTo", "visit"}, {"visitId", visit_id}, {"amountPt", amount},
                                                  {"methodId", cash}}}});
  };
  auto first = pay(40'000);
  ASSERT_EQ(first.status, 200) << first.text;
  EXPECT_EQ(events->data_changed(), Topics{R"(["number_series","payments"])"});
  const std::string id = first.body;
  auto got = app.post("payment_get", {{"id", id}});
  EXPECT_EQ(got.body.at("receiptNumber"), "R-0001");
  EXPECT_EQ(got.body.at("receivedBy"), "owner");
  // Compares the start of the raw text, where the opening up to the id takes 7 characters, to show
  // that id is the first member.
  EXPECT_EQ(got.text.substr(0, 7 + id.size()), R"({"id":")" + id);
  EXPECT_EQ(pay(60'001).code(), "payment_exceeds_remaining");
  auto second = pay(60'000);
  ASSERT_EQ(second.status, 200) << second.text;
  EXPECT_EQ(app.post("payment_get", {{"id", second.body}}).body.at("receiptNumber"), "R-0002");
  EXPECT_EQ(app.post("billing_bucket_balance", {{"appliesTo", "visit"}, {"id", visit_id}}).text,
            R"({"chargedPt":100000,"paidPt":100000,"remainingPt":0})");
  // Drops the second payment's announcement, which would otherwise be read as the reversal's.
  events->drain();

  auto back = app.post("payment_reverse", {{"id", id}, {"reason", "  wrong amount  "}});
  ASSERT_EQ(back.status, 200) << back.text;
  EXPECT_EQ(events->data_changed(), Topics{R"(["payments"])"});
  auto reversal = app.post("payment_get", {{"id", back.body}});
  EXPECT_EQ(reversal.body.at("amountPt"), -40'000);
  EXPECT_TRUE(reversal.body.at("receiptNumber").is_null());
  EXPECT_EQ(reversal.body.at("notes"), "wrong amount");
  EXPECT_EQ(app.post("payment_get", {{"id", id}}).body.at("reversed"), true);
  EXPECT_EQ(app.post("payment_reverse", {{"id", id}, {"reason", "x"}}).code(), "already_reversed");
  // The scope is refused as an argument, which the transport answers with status 400.
  EXPECT_EQ(app.post("payment_record", {{"input", {{"appliesTo", "invoice"}, {"amountPt", 1}, {"methodId", cash}}}}).status,
            400);
  // Covers the second reversal and the malformed payment above: neither may announce a change.
  EXPECT_TRUE(events->data_changed(std::chrono::milliseconds(300)).empty());

  // Twenty payments of 10,000 at once into a second visit owing 100,000.
  auto other = app.post("visit_set_status", {{"id", visit_id}, {"status", "closed"}});
  ASSERT_EQ(other.status, 200) << other.text;
  auto visit2 = app.post("visit_create", {{"patientId", patient_id}, {"input", Json::object()}});
  ASSERT_EQ(visit2.status, 200) << visit2.text;
  const std::string visit2_id = visit2.body;
  invoice(visit2_id, 100'000);
  std::vector<std::future<Answer>> sent;
  // std::launch::async gives every request its own thread. Under the default policy a call may be
  // put off until get(), and the payments would then run one after another without competing.
  for (int i = 0; i < 20; ++i)
    sent.push_back(std::async(std::launch::async, [&] {
      return app.post("payment_record", {{"input", {{"appliesTo", "visit"}, {"visitId", visit2_id},
                                                    {"amountPt", 10'000}, {"methodId", cash}}}});
    }));
  std::vector<std::string> numbers;
  int refused = 0;
  // Numbers are collected from the accepted payments only. An answer that is neither accepted nor
  // refused for the remaining amount is left out of both results, and the expectations below then
  // fail.
  for (auto& f : sent) {
    Answer a = f.get();
    if (a.status == 200)
      numbers.push_back(app.post("payment_get", {{"id", a.body}}).body.at("receiptNumber"));
    else if (a.code() == "payment_exceeds_remaining")
      ++refused;
  }
  // Which request gets which number depends on timing, so the numbers are sorted before comparing.
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(refused, 10);
  // Starts at R-0003 because the first visit's payments took two numbers. The reversal and all the
  // refusals took none, so the ten that fit end at R-0012.
  EXPECT_EQ(numbers, (std::vector<std::string>{"R-0003", "R-0004", "R-0005", "R-0006", "R-0007", "R-0008", "R-0009",
                                               "R-0010", "R-0011", "R-0012"}));
}

}  // namespace
}  // namespace vx::app
