// The issuing, numbering and payment-method commands through the dispatcher:
// numbers taken only by issues that pass, refusals that leave the counter,
// work undone after it was put on a draft, voids, corrections and reissues
// against the bucket's payments, prefixes of this and other devices, and the
// seeded and saved payment methods.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "invoice_commands_fixture.hpp"
#include "vx/db/billing/installments.hpp"
#include "vx/db/billing/payment_methods.hpp"
#include "vx/db/billing/payments.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::app::testing {
namespace {

using Json = nlohmann::json;

// Works on the plain command fixture, without the invoice fixture's data. A call whose arguments
// are well formed therefore ends at the gate with `not_authenticated`, which tells the two stages
// apart.
class IssuingArgumentsTest : public CommandFixture {
 protected:
  std::vector<CommandEntry> commands() override { return billing_commands(); }
};

TEST_F(IssuingArgumentsTest, MalformedArgumentsAreRefusedByTheBridgeBeforeTheGate) {
  // The third member is a piece of the expected message: the full sentence for a missing key, or
  // just the backticked field name where a value has the wrong type. In the last case `{"A", "B"}`
  // becomes a JSON array, the positional form of the input, which is one element short.
  const std::vector<std::tuple<const char*, Json, std::string>> cases = {
      {"invoice_issue", {{"invoiceId", "i"}}, "command invoice_issue missing required key confirmZero"},
      {"invoice_issue", {{"invoiceId", "i"}, {"confirmZero", "true"}}, "`confirmZero`"},
      {"invoice_void", {{"invoiceId", "i"}}, "command invoice_void missing required key reason"},
      {"invoice_void", {{"invoiceId", "i"}, {"reason", nullptr}}, "`reason`"},
      {"invoice_correct", {{"invoiceId", 5}, {"reason", "x"}}, "`invoiceId`"},
      {"invoice_reissue", Json::object(), "command invoice_reissue missing required key invoiceId"},
      {"invoice_void_check", {{"invoiceId", Json::array()}}, "`invoiceId`"},
      {"numbering_set_prefix", {{"series", "Invoice"}, {"prefix", "A"}}, "unknown variant `Invoice`"},
      {"numbering_set_prefix", {{"series", "invoice"}}, "command numbering_set_prefix missing required key prefix"},
      {"payment_methods_list", Json::object(), "command payment_methods_list missing required key includeInactive"},
      {"payment_methods_list", {{"includeInactive", "true"}}, "`includeInactive`"},
      {"payment_method_save", {{"id", nullptr}, {"input", {{"nameEn", "X"}}}}, "missing field `active`"},
      {"payment_method_save", {{"input", {{"nameEn", 5}, {"active", true}}}}, "`nameEn`"},
      {"payment_method_save", {{"input", {"A", "B"}}}, "invalid length 2"},
  };
  for (const auto& [command, args, says] : cases) {
    auto a = call(command, args);
    EXPECT_EQ(a.code, "bridge") << command << " " << args.dump();
    EXPECT_NE(a.message.find(says), std::string::npos) << command << ": " << a.message;
  }
  // `Json::parse` keeps one value per key, so the doubled `active` survives only in the raw text
  // given as the third argument.
  const std::string twice = R"({"id":null,"input":{"nameEn":"A","active":true,"active":false}})";
  EXPECT_EQ(call("payment_method_save", Json::parse(twice), twice).code, "bridge");
  // The counterpart that must pass the bridge: a doubled key is let through when the command
  // doesn't know it, and an array of three is a complete input. Getting the gate's code instead of
  // `bridge` proves that the arguments were accepted.
  const std::string extra = R"({"id":null,"input":["A",null,true],"x":1,"x":2})";
  EXPECT_EQ(call("payment_method_save", Json::parse(extra), extra).code, "not_authenticated");
}

// Adds helpers to the invoice fixture. Payments, reversals and rows of other devices are written
// straight to the database, while drafts, issues and lists go through the commands under test.
class IssuingCommandsTest : public InvoiceCommandFixture {
 protected:
  CommandAnswer issue(const std::string& id, bool confirm = false) {
    return call("invoice_issue", {{"invoiceId", id}, {"confirmZero", confirm}});
  }
  // A draft of V1 with one free line at `price`, issued; its id.
  std::string issued(std::int64_t price, const std::string& visit = "") {
    // An empty `visit` falls back to V1. Each call adds a fresh invoice to that visit's bucket, so
    // several calls add up in the void checks.
    const std::string id = visit_draft({}, visit);
    free_line(id, price);
    auto a = issue(id);
    EXPECT_TRUE(a.value) << a.code;
    return id;
  }
  std::string last_issued(const char* series = "invoice") {
    // Takes the maximum over all devices' rows of the series, and "0" when there is no row. Once
    // `remote_series` has added rows, the result is no longer this device's own counter. It comes
    // back as text, so compare it with strings.
    return q(std::string("SELECT coalesce(max(last_issued), 0) FROM number_series WHERE series = '") + series + "'");
  }
  Json status() {
    auto a = call("numbering_status");
    EXPECT_TRUE(a.value) << a.code;
    return a.value.value_or(nullptr);
  }
  std::string cash() {
    // Listing the methods also seeds them on first use, so a payment has a method to point at
    // without further setup. The first entry is cash, as the seeding test below checks.
    auto a = call("payment_methods_list", {{"includeInactive", false}});
    EXPECT_TRUE(a.value && !a.value->empty());
    return a.value ? a.value->at(0).at("id").get<std::string>() : "";
  }
  // A payment of `amount` into V1's bucket (or `visit`'s); its id.
  std::string pay(std::int64_t amount, const std::string& visit = "") {
    vx::db::PaymentInput in;
    in.method_id = cash();
    in.visit_id = visit.empty() ? v1_ : visit;
    in.amount_pt = amount;
    auto id = write([&](vx::db::WriteTx& tx) { return vx::db::record_payment(tx, in); });
    EXPECT_TRUE(id) << (id ? "" : vx::db::db_error_display(id.error()));
    // Drains the events of the payment, and of any seeding done by `cash()`, so that the caller's
    // next topic check sees only the command it tests.
    changed_topics(std::chrono::milliseconds(50));
    return id ? *id : "";
  }
  void reverse(const std::string& payment) {
    auto r = write([&](vx::db::WriteTx& tx) { return vx::db::reverse_payment(tx, payment, "entered twice"); });
    EXPECT_TRUE(r);
    changed_topics(std::chrono::milliseconds(50));
  }
  // Another device's row of a series, as sync brings it.
  void remote_series(const char* series, const std::string& device, const std::string& prefix, int last) {
    // The SELECT from `local_device` supplies this database's own `org_id` and clock value, so the
    // row belongs to the same organisation and differs only by device. The arguments are pasted
    // into the SQL text, so they must not contain quotes.
    apply_as_remote("INSERT INTO number_series (id, org_id, created_at, created_by_device, updated_at, "
                    "updated_by_device, hlc, series, device_id, prefix, last_issued) SELECT '" +
                    vx::core::new_uuid7_text() + "', org_id, 1, '" + device + "', 1, '" + device + "', hlc_last, '" +
                    series + "', '" + device + "', '" + prefix + "', " + std::to_string(last) + " FROM local_device");
  }
};

TEST_F(IssuingCommandsTest, IssuesNumberTheDeviceSeriesAndRefusalsTakeNoNumber) {
  Json fresh = status();
  ASSERT_EQ(fresh.size(), 2u);
  // Index 0 is the invoice series and index 1 the receipt series; the other tests rely on this
  // order when they read `status()`.
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(fresh[i]["series"], i == 0 ? "invoice" : "receipt");
    EXPECT_EQ(fresh[i]["prefix"], "R");
    EXPECT_EQ(fresh[i]["lastIssued"], 0);
    EXPECT_EQ(fresh[i]["nextNumber"], "R-0001");
    EXPECT_EQ(fresh[i]["canChangePrefix"], true);
  }

  // One draft for each way to be refused: without lines, with a single line at price 0, and
  // deleted before issue.
  const std::string empty = visit_draft();
  const std::string zero = visit_draft();
  free_line(zero, 0);
  const std::string deleted = visit_draft();
  free_line(deleted, 100);
  ASSERT_TRUE(call("invoice_delete_draft", {{"invoiceId", deleted}}).value);
  // Created after the other drafts and still given R-0001, since numbers follow the order of issue
  // and not of creation.
  const std::string first = visit_draft();
  free_line(first, 100);
  changed_topics();
  auto a = issue(first);
  ASSERT_TRUE(a.value) << a.code;
  EXPECT_EQ(*a.value, "R-0001");
  EXPECT_EQ(changed_topics(), std::vector<std::string>{R"(["invoice_lines","invoices","number_series"])"});
  // Takes R-0002 and is then voided. The void does not hand the number back, so the counter has to
  // stay at 2 through all the refusals below.
  const std::string voided = issued(100);
  ASSERT_TRUE(call("invoice_void", {{"invoiceId", voided}, {"reason", "wrong"}}).value);
  changed_topics();

  struct Refusal {
    std::string id;
    bool confirm;
    const char* code;
  };
  // The empty draft is sent with `confirm` true to show that confirming zero prices does not
  // excuse missing lines.
  const std::vector<Refusal> refusals = {
      {empty, true, "invoice_empty"},     {zero, false, "zero_price_lines"}, {first, false, "invoice_not_draft"},
      {voided, false, "invoice_not_draft"}, {deleted, false, "not_found"},     {"nope", true, "not_found"},
  };
  for (const auto& r : refusals) {
    // Only invoices that can be read have a snapshot; for the deleted and the unknown id it stays
    // empty and the comparison is skipped.
    const std::string before = r.id == "nope" || r.id == deleted ? "" : call("invoice_get", {{"id", r.id}}).raw;
    EXPECT_EQ(issue(r.id, r.confirm).code, r.code) << r.code;
    if (!before.empty()) {
      EXPECT_EQ(call("invoice_get", {{"id", r.id}}).raw, before) << r.code;
    }
    // Checked after each refusal, not once at the end, so that a failure names the case that used
    // up a number.
    EXPECT_EQ(last_issued(), "2") << r.code;
  }
  EXPECT_TRUE(changed_topics(std::chrono::milliseconds(50)).empty());
  // The draft refused a moment ago passes once zero prices are confirmed, and its number follows
  // R-0002 without a gap.
  auto zero_issued = issue(zero, true);
  ASSERT_TRUE(zero_issued.value) << zero_issued.code;
  EXPECT_EQ(*zero_issued.value, "R-0003");

  Json after = status();
  EXPECT_EQ(after[0]["lastIssued"], 3);
  EXPECT_EQ(after[0]["nextNumber"], "R-0004");
  // The first issue locks the prefix, and only for its own series: receipts have issued nothing
  // and can still change theirs.
  EXPECT_EQ(after[0]["canChangePrefix"], false);
  EXPECT_EQ(after[1]["canChangePrefix"], true);
  // Even setting the prefix it already has is refused once the series is locked.
  EXPECT_EQ(call("numbering_set_prefix", {{"series", "invoice"}, {"prefix", "R"}}).code, "prefix_locked");
  // Notes still change once issued and once void.
  ASSERT_TRUE(call("invoice_set_notes", {{"invoiceId", voided}, {"notes", "kept"}}).value);
  EXPECT_EQ(invoice(voided)["notes"], "kept");
}

TEST_F(IssuingCommandsTest, WorkUndoneAfterDraftingIsNotIssued) {
  const std::string w = work(v1_);
  const std::string id = visit_draft({w});
  // The free line keeps the draft from becoming empty when the work line is removed below;
  // otherwise the last issue would fail with `invoice_empty`.
  free_line(id, 100);
  ASSERT_TRUE(call("performed_undo", {{"id", w}}).value);
  changed_topics();
  // Read after the undo, so the comparison shows only what the refused issue did.
  const std::string before = call("invoice_get", {{"id", id}}).raw;
  auto refused = issue(id);
  EXPECT_EQ(refused.code, "not_billable");
  EXPECT_EQ(refused.message, "validation failed: not_billable");
  EXPECT_EQ(call("invoice_get", {{"id", id}}).raw, before);
  EXPECT_EQ(last_issued(), "0");
  EXPECT_TRUE(changed_topics(std::chrono::milliseconds(50)).empty());
  // The work went in when the draft was made and the free line after it, so index 0 is the undone
  // work.
  const std::string line = invoice(id)["lines"][0]["id"];
  ASSERT_TRUE(call("invoice_remove_line", {{"lineId", line}}).value);
  auto passed = issue(id);
  ASSERT_TRUE(passed.value) << passed.code;
  // Still the first number, so the refused attempt took none.
  EXPECT_EQ(*passed.value, "R-0001");
}

TEST_F(IssuingCommandsTest, VoidReasonsAndReissues) {
  const std::string w = work(v1_);
  // Turned on before drafting. 1400 basis points are 14 %, so the exam's 5000 gains 700 and the
  // total is 5700.
  set_vat(true, 1400);
  const std::string id = visit_draft({w});
  ASSERT_TRUE(issue(id).value);
  EXPECT_EQ(invoice(id)["totalPt"], 5700);

  struct Reason {
    std::string text;
    const char* code;
  };
  std::string arabic300, arabic301;
  // Each of these letters takes two bytes in UTF-8, so byte length and character count differ
  // here. The second text is one letter longer than 300.
  for (int i = 0; i < 300; ++i) arabic300 += "ب";
  arabic301 = arabic300 + "ب";
  // The second reason consists of a no-break space and an ideographic space, so blank means more
  // than ASCII spaces. Void and correct must give the same code for each text.
  for (const auto& r : std::vector<Reason>{{"   ", "void_reason_required"}, {"\u00a0\u3000", "void_reason_required"},
                                           {arabic301, "text_too_long"}}) {
    EXPECT_EQ(call("invoice_void", {{"invoiceId", id}, {"reason", r.text}}).code, r.code);
    EXPECT_EQ(call("invoice_correct", {{"invoiceId", id}, {"reason", r.text}}).code, r.code);
  }
  // An issued invoice cannot be reissued directly; it has to be void first.
  EXPECT_EQ(call("invoice_reissue", {{"invoiceId", id}}).code, "invoice_not_void");
  changed_topics();
  ASSERT_TRUE(call("invoice_void", {{"invoiceId", id}, {"reason", "  خطأ  "}}).value);
  EXPECT_EQ(changed_topics(), std::vector<std::string>{R"(["invoices"])"});
  Json v = invoice(id);
  EXPECT_EQ(v["status"], "void");
  EXPECT_EQ(v["voidReason"], "خطأ");
  EXPECT_TRUE(v["voidedAt"].is_number());
  // A reason of 300 letters gets the status code here, not the length code.
  EXPECT_EQ(call("invoice_void", {{"invoiceId", id}, {"reason", arabic300}}).code, "invoice_not_issued");
  EXPECT_EQ(call("invoice_correct", {{"invoiceId", id}, {"reason", "x"}}).code, "invoice_not_issued");
  // Voiding returns the work to the unbilled list, which is what lets the reissue below bill it
  // again.
  EXPECT_EQ(unbilled(), std::vector<std::string>{w});

  // Reissued after VAT was turned off: today's rate, the old prices.
  set_vat(false);
  auto again = call("invoice_reissue", {{"invoiceId", id}});
  ASSERT_TRUE(again.value) << again.code;
  EXPECT_EQ(changed_topics(), std::vector<std::string>{R"(["invoice_lines","invoices"])"});
  Json copy = invoice(*again.value);
  EXPECT_EQ(copy["reissueOf"], id);
  // The copy takes the rate in force now, 0, and keeps the unit price: 5000 instead of the
  // original 5700.
  EXPECT_EQ(copy["vatRateBp"], 0);
  EXPECT_EQ(copy["totalPt"], 5000);
  EXPECT_EQ(copy["lines"][0]["performedProcedureId"], w);
  EXPECT_EQ(invoice(id)["reissuedAs"], *again.value);
  // One live reissue at a time. Deleting the copy clears `reissuedAs`, so the original could be
  // reissued again.
  EXPECT_EQ(call("invoice_reissue", {{"invoiceId", id}}).code, "already_reissued");
  ASSERT_TRUE(call("invoice_delete_draft", {{"invoiceId", *again.value}}).value);
  EXPECT_EQ(invoice(id)["reissuedAs"], nullptr);

  // The freed work put on another draft blocks a fresh reissue, which writes nothing.
  const std::string other = visit_draft({w});
  // A baseline rather than a fixed number, since drafts were made and deleted before this point.
  // An equal count afterwards shows that the refused reissue left no half-made invoice.
  const std::string invoices_before = q("SELECT count(*) FROM invoices");
  EXPECT_EQ(call("invoice_reissue", {{"invoiceId", id}}).code, "items_already_billed");
  EXPECT_EQ(q("SELECT count(*) FROM invoices"), invoices_before);
  ASSERT_TRUE(call("invoice_delete_draft", {{"invoiceId", other}}).value);
  EXPECT_TRUE(call("invoice_reissue", {{"invoiceId", id}}).value);
}

TEST_F(IssuingCommandsTest, VoidsAndCorrectionsKeepPaymentsCovered) {
  const std::string inv = issued(1000);
  const std::string paid = pay(600);
  // This is the only invoice in the bucket, so voiding it leaves 0 billed against 600 paid, and
  // the whole 600 would be excess.
  EXPECT_EQ(call("invoice_void_check", {{"invoiceId", inv}}).raw, R"({"paidPt":600,"billedAfterPt":0,"excessPt":600})");
  EXPECT_EQ(call("invoice_void", {{"invoiceId", inv}, {"reason", "wrong"}}).code, "void_leaves_credit");
  EXPECT_EQ(invoice(inv)["status"], "issued");

  // A plan made for the invoice is cancelled with it; the visit's own plan stays.
  auto invoice_plan = write([&](vx::db::WriteTx& tx) {
    // Gives the invoice an instalment plan of its own, so that the correction has one to cancel.
    vx::db::InstallmentInput in;
    in.applies_to = vx::db::InstallmentTarget::Invoice;
    in.invoice_id = inv;
    in.count = 2;
    in.first_due = "2030-01-01";
    return vx::db::create_installment_plan(tx, in);
  });
  ASSERT_TRUE(invoice_plan) << vx::db::db_error_display(invoice_plan.error());
  changed_topics(std::chrono::milliseconds(50));

  // Passes where the plain void was refused, because it creates a replacement draft in the same
  // step. The void, the copied lines and the cancelled plan arrive as one event.
  auto fixed = call("invoice_correct", {{"invoiceId", inv}, {"reason", "wrong price"}});
  ASSERT_TRUE(fixed.value) << fixed.code;
  EXPECT_EQ(changed_topics(), std::vector<std::string>{R"(["installment_plans","invoice_lines","invoices"])"});
  EXPECT_EQ(q("SELECT status FROM installment_plans WHERE id = '" + *invoice_plan + "'"), "cancelled");
  const std::string draft = *fixed.value;
  EXPECT_EQ(invoice(inv)["status"], "void");

  // While the credit stands the replacement stays in its bucket and is issued for no less.
  EXPECT_EQ(call("invoice_delete_draft", {{"invoiceId", draft}}).code, "correction_has_payments");
  EXPECT_EQ(call("invoice_set_bucket", {{"invoiceId", draft}, {"appliesTo", "visit"}, {"visitId", v2_}}).code,
            "correction_has_payments");
  // Naming the bucket the draft is already in is no move, so it is allowed.
  EXPECT_TRUE(call("invoice_set_bucket", {{"invoiceId", draft}, {"appliesTo", "visit"}, {"visitId", v1_}}).value);
  const std::string line = invoice(draft)["lines"][0]["id"];
  auto price = [&](std::int64_t pt) {
    return call("invoice_update_line", {{"lineId", line}, {"input", {{"descriptionEn", "Extra"}, {"qty", 1},
                                                                     {"unitPricePt", pt}, {"vatExempt", false}}}});
  };
  // The edit to 599 is accepted and only the issue refuses it. At 600 the invoice covers the
  // payment exactly, which is enough.
  ASSERT_TRUE(price(599).value);
  EXPECT_EQ(issue(draft).code, "issue_below_paid");
  ASSERT_TRUE(price(600).value);
  EXPECT_TRUE(issue(draft).value);

  // With the payment reversed the credit is gone and a plain void passes.
  reverse(paid);
  // Nothing is paid any more, and voiding the 600 invoice leaves nothing billed, so all three
  // amounts are zero.
  EXPECT_EQ(call("invoice_void_check", {{"invoiceId", draft}}).raw, R"({"paidPt":0,"billedAfterPt":0,"excessPt":0})");
  EXPECT_TRUE(call("invoice_void", {{"invoiceId", draft}, {"reason", "refunded"}}).value);
}

TEST_F(IssuingCommandsTest, ACorrectionThatCannotCopyLeavesTheInvoiceIssuedWithItsPlans) {
  const std::string w = work(v1_);
  const std::string inv = visit_draft({w});
  ASSERT_TRUE(issue(inv).value);
  // Makes a plan for either target. The conditional expression picks which member is assigned, so
  // exactly one of `invoice_id` and `visit_id` is set.
  auto plan = [&](vx::db::InstallmentTarget target) {
    vx::db::InstallmentInput in;
    in.applies_to = target;
    (target == vx::db::InstallmentTarget::Invoice ? in.invoice_id : in.visit_id) =
        target == vx::db::InstallmentTarget::Invoice ? inv : v1_;
    in.total_pt = 1000;
    in.count = 2;
    in.first_due = "2030-01-01";
    auto id = write([&](vx::db::WriteTx& tx) { return vx::db::create_installment_plan(tx, in); });
    EXPECT_TRUE(id) << (id ? "" : vx::db::db_error_display(id.error()));
    return id.value_or("");
  };
  const std::string for_invoice = plan(vx::db::InstallmentTarget::Invoice);
  // The control case: it belongs to the same visit but not to the invoice, so it must outlive the
  // void.
  const std::string for_visit = plan(vx::db::InstallmentTarget::Visit);
  // The same work on an invoice another device issued, as sync brings it.
  const std::string remote = vx::core::new_uuid7_text();
  // Written as a remote change because the local commands refuse to bill the same work twice; only
  // another device can bring this state about. The line inserted next is what ties `w` to this
  // invoice.
  apply_as_remote("INSERT INTO invoices (id, org_id, created_at, created_by_device, updated_at, updated_by_device, hlc, "
                  "patient_id, applies_to, visit_id, status, invoice_number, total_pt) SELECT '" + remote +
                  "', org_id, 1, 'dev-B', 1, 'dev-B', hlc_last, '" + patient_ + "', 'visit', '" + v1_ +
                  "', 'issued', 'D-0001', 5000 FROM local_device");
  apply_as_remote("INSERT INTO invoice_lines (id, org_id, created_at, created_by_device, updated_at, updated_by_device, "
                  "hlc, invoice_id, performed_procedure_id, qty, unit_price_pt, sort) SELECT '" +
                  vx::core::new_uuid7_text() + "', org_id, 1, 'dev-B', 1, 'dev-B', hlc_last, '" + remote + "', '" + w +
                  "', 1, 5000, 0 FROM local_device");
  changed_topics();
  // A correction has to void and copy together. Here the copy fails, as `w` now also stands on the
  // other device's invoice, so the void and the plan's cancellation must be undone too.
  EXPECT_EQ(call("invoice_correct", {{"invoiceId", inv}, {"reason", "wrong"}}).code, "items_already_billed");
  EXPECT_EQ(invoice(inv)["status"], "issued");
  EXPECT_EQ(q("SELECT status FROM installment_plans WHERE id = '" + for_invoice + "'"), "active");
  EXPECT_TRUE(changed_topics(std::chrono::milliseconds(50)).empty());

  // A plain void cancels the invoice's own plan only.
  ASSERT_TRUE(call("invoice_void", {{"invoiceId", inv}, {"reason", "wrong"}}).value);
  EXPECT_EQ(changed_topics(), std::vector<std::string>{R"(["installment_plans","invoices"])"});
  EXPECT_EQ(q("SELECT status FROM installment_plans WHERE id = '" + for_invoice + "'"), "cancelled");
  EXPECT_EQ(q("SELECT status FROM installment_plans WHERE id = '" + for_visit + "'"), "active");
}

TEST_F(IssuingCommandsTest, AVoidMayLeaveNoMoreThanTheOtherInvoicesCharge) {
  const std::string big = issued(1000);
  // A second invoice for the same visit, which still counts as billed after the first one is
  // voided.
  issued(400);
  const std::string payment = pay(600);
  // 1400 billed less the 1000 being voided leaves 400; against 600 paid, 200 would be uncovered.
  EXPECT_EQ(call("invoice_void_check", {{"invoiceId", big}}).raw, R"({"paidPt":600,"billedAfterPt":400,"excessPt":200})");
  EXPECT_EQ(call("invoice_void", {{"invoiceId", big}, {"reason", "x"}}).code, "void_leaves_credit");
  reverse(payment);
  // Now the remaining invoice charges exactly what is paid, so the excess is 0 and the void
  // passes.
  pay(400);
  EXPECT_EQ(call("invoice_void_check", {{"invoiceId", big}}).raw, R"({"paidPt":400,"billedAfterPt":400,"excessPt":0})");
  EXPECT_TRUE(call("invoice_void", {{"invoiceId", big}, {"reason", "x"}}).value);
  // A draft's check subtracts its own total too, below zero if need be.
  const std::string draft = visit_draft();
  free_line(draft, 700);
  // Only the 400 invoice is still billed, and the draft was never part of that sum. Taking off its
  // 700 gives -300, and 400 paid less -300 gives an excess of 700.
  EXPECT_EQ(call("invoice_void_check", {{"invoiceId", draft}}).raw,
            R"({"paidPt":400,"billedAfterPt":-300,"excessPt":700})");
}

TEST_F(IssuingCommandsTest, PrefixesFollowTheRulesAndOtherDevices) {
  // Empty, blank, five characters long, with a hyphen, with an accented letter and with an Arabic
  // letter.
  for (const char* bad : {"", "   ", "ABCDE", "A-1", "\u00c9", "ب"}) {
    EXPECT_EQ(call("numbering_set_prefix", {{"series", "receipt"}, {"prefix", bad}}).code, "invalid_prefix") << bad;
  }
  EXPECT_TRUE(changed_topics(std::chrono::milliseconds(50)).empty());
  // The prefix is trimmed and put in upper case before it is stored, so " d2 " becomes "D2".
  ASSERT_TRUE(call("numbering_set_prefix", {{"series", "receipt"}, {"prefix", " d2 "}}).value);
  EXPECT_EQ(changed_topics(), std::vector<std::string>{R"(["number_series"])"});
  EXPECT_EQ(status()[1]["prefix"], "D2");
  EXPECT_EQ(status()[1]["canChangePrefix"], true);
  ASSERT_TRUE(call("numbering_set_prefix", {{"series", "receipt"}, {"prefix", "ß"}}).value);
  EXPECT_EQ(status()[1]["prefix"], "SS");

  remote_series("invoice", "01890a5d-ac96-7000-8000-00000000d001", "R", 3);
  remote_series("invoice", "01890a5d-ac96-7000-8000-00000000d002", "D", 9999);
  // The other two devices hold R and D, so this device's default moves on to D2. Their counters, 3
  // and 9999, have no effect on its own, which starts at 1.
  EXPECT_EQ(status()[0]["nextNumber"], "D2-0001");
  // Compared after upper-casing, so "d" collides with the other device's "D".
  EXPECT_EQ(call("numbering_set_prefix", {{"series", "invoice"}, {"prefix", "d"}}).code, "prefix_in_use");
  ASSERT_TRUE(call("numbering_set_prefix", {{"series", "invoice"}, {"prefix", "SS"}}).value);  // the other series' prefix
  EXPECT_EQ(*issue(visit_draft({work(v1_)})).value, "SS-0001");

  // A counter of 9999 goes on to five digits.
  const std::string own = q("SELECT id FROM number_series WHERE series = 'invoice' AND device_id = '" +
                            db_->device_id() + "'");
  // Sets the counter directly instead of issuing thousands of invoices. `own` is looked up by
  // device id because the series has rows of other devices as well. Four digits are a minimum
  // width, so the number after 9999 is written in full.
  ASSERT_TRUE(write([&](vx::db::WriteTx& tx) { return vx::db::update_row(tx, "number_series", own, {{"last_issued", std::int64_t{9999}}}); }));
  EXPECT_EQ(status()[0]["nextNumber"], "SS-10000");
}

TEST_F(IssuingCommandsTest, AllDefaultPrefixesTakenLeavesOnlyAHandChosenOne) {
  // Lists every default the program can fall back on: R, D, then D2 to D99, 100 prefixes in all,
  // each given to a device of its own.
  std::vector<std::string> taken = {"R", "D"};
  for (int i = 2; i <= 99; ++i) taken.push_back("D" + std::to_string(i));
  int n = 0;
  for (const std::string& prefix : taken) {
    char device[64];
    // Twelve zero-padded digits complete the last group, so each device id has the 36 characters
    // of a UUID and is distinct; the buffer has room for that and the terminator.
    std::snprintf(device, sizeof device, "01890a5d-ac96-7000-8000-%012d", ++n);
    remote_series("invoice", device, prefix, 1);
  }
  // Without a free default the whole status call fails, although only the invoice series has run
  // out.
  EXPECT_EQ(call("numbering_status").code, "invalid_prefix");
  EXPECT_EQ(issue(visit_draft({work(v1_)})).code, "invalid_prefix");
  // A prefix outside the default list still works, and it makes the status readable again.
  ASSERT_TRUE(call("numbering_set_prefix", {{"series", "invoice"}, {"prefix", "Z"}}).value);
  EXPECT_EQ(status()[0]["nextNumber"], "Z-0001");
}

TEST_F(IssuingCommandsTest, PaymentMethodsAreSeededOnceAndSaved) {
  auto list = [&](bool all) {
    auto a = call("payment_methods_list", {{"includeInactive", all}});
    EXPECT_TRUE(a.value) << a.code;
    return a.value.value_or(Json::array());
  };
  Json seeded = list(false);
  // The first listing writes the five rows, so this read sends an event; the second listing
  // further down must not.
  EXPECT_EQ(changed_topics(), std::vector<std::string>{R"(["payment_methods"])"});
  ASSERT_EQ(seeded.size(), 5u);
  const std::string org = q("SELECT org_id FROM local_device");
  const std::vector<std::string> codes = {"cash", "card", "cheque", "instapay", "vodafone_cash"};
  for (std::size_t i = 0; i < codes.size(); ++i) {
    EXPECT_EQ(seeded[i]["code"], codes[i]);
    EXPECT_EQ(seeded[i]["sort"], i);
    EXPECT_EQ(seeded[i]["active"], true);
    // The row id is worked out from the organisation and the method's code alone, so it can be
    // computed here without reading the table.
    EXPECT_EQ(seeded[i]["id"], *vx::db::payment_method_row_id(org, codes[i]));
  }
  EXPECT_EQ(seeded[0]["nameAr"], "نقدًا");
  EXPECT_EQ(list(true), seeded);
  EXPECT_TRUE(changed_topics(std::chrono::milliseconds(50)).empty());

  const std::string cash_id = seeded[0]["id"];
  // Saving with an id updates that row and returns the same id. Switched off, cash leaves the
  // short list, 5 less 1, but keeps its first place in the full one.
  auto saved = call("payment_method_save", {{"id", cash_id}, {"input", {{"nameAr", "نقدًا"}, {"nameEn", "Cash"}, {"active", false}}}});
  ASSERT_TRUE(saved.value) << saved.code;
  EXPECT_EQ(*saved.value, cash_id);
  EXPECT_EQ(changed_topics(), std::vector<std::string>{R"(["payment_methods"])"});
  EXPECT_EQ(list(false).size(), 4u);
  EXPECT_EQ(list(true)[0]["active"], false);

  // The positional form: Arabic name, English name, active. With a null id a new method is
  // created, and its name is trimmed.
  auto added = call("payment_method_save", {{"id", nullptr}, {"input", Json::array({nullptr, "  Bank transfer  ", true})}});
  ASSERT_TRUE(added.value) << added.code;
  Json last = list(true).back();
  EXPECT_EQ(last["id"], *added.value);
  EXPECT_EQ(last["nameEn"], "Bank transfer");
  EXPECT_EQ(last["nameAr"], nullptr);
  EXPECT_EQ(last["code"], nullptr);
  // The seeded methods hold 0 to 4, so the new one goes to the end with 5. It has no code, unlike
  // the seeded ones.
  EXPECT_EQ(last["sort"], 5);
  // Blank names count as missing, so neither language has one here; the method added above shows
  // that one name is enough.
  EXPECT_EQ(call("payment_method_save", {{"input", {{"nameAr", " "}, {"nameEn", ""}, {"active", true}}}}).code,
            "name_required");
  EXPECT_EQ(call("payment_method_save", {{"id", "nope"}, {"input", {{"nameEn", "X"}, {"active", true}}}}).code,
            "not_found");

  // Every method deleted: nothing listed and nothing seeded again.
  apply_as_remote("UPDATE payment_methods SET deleted_at = 1");
  changed_topics();
  // Asked for with the inactive ones included, so the empty list means that deleted methods are
  // left out even there.
  EXPECT_EQ(list(true), Json::array());
  EXPECT_TRUE(changed_topics(std::chrono::milliseconds(50)).empty());
}

}  // namespace
}  // namespace vx::app::testing
