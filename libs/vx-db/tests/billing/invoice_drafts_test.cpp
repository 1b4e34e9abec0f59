/*
 * Runs draft creation, bucket moves and notes edits through an owner's write transaction, then
 * reads the stored rows back with plain SQL. Work becomes a line on a draft tied to a visit or a
 * plan, and that line keeps the work from being billed again until its invoice is deleted or void.
 * Where a test needs a state the draft calls do not produce, it writes the status straight into
 * the row. Refusals are compared by their short outcome text.
 */
#include "vx/db/billing/invoice_drafts.hpp"

#include <gtest/gtest.h>

#include "billing_fixture.hpp"
#include "vx/db/billing/invoice_lines.hpp"

namespace vx::db::testing {
namespace {

class InvoiceDraftsTest : public BillingFixture {
 protected:
  // Bills patient_ whatever the input names, so a test about another patient has to call
  // create_invoice_draft itself, as the discount test does.
  DbResult<std::string> create(DraftInput in) {
    return as(owner(), [&](WriteTx& tx) { return create_invoice_draft(tx, patient_, in); });
  }
  // DraftInput is filled by position: bucket kind, visit, plan, work, then a last optional left
  // empty. The visit and plan slots must agree with the kind.
  DraftInput for_visit(const std::string& visit, std::vector<std::string> work = {}) {
    return DraftInput{AppliesTo::Visit, visit, std::nullopt, std::move(work), std::nullopt};
  }
  DraftInput for_plan(const std::string& plan, std::vector<std::string> work = {}) {
    return DraftInput{AppliesTo::Plan, std::nullopt, plan, std::move(work), std::nullopt};
  }
  std::int64_t lines(const std::string& invoice) {
    return qi("SELECT count(*) FROM invoice_lines WHERE invoice_id = '" + invoice + "' AND deleted_at IS NULL");
  }
  // The category is soft-deleted before the patient is pointed at it, which leaves a live patient
  // holding a reference to a deleted category. An empty kind is stored as NULL.
  std::string in_category(std::optional<std::string> kind, std::int64_t value, bool active, bool deleted) {
    const std::string cat = insert("patient_categories",
                                   {{"name_en", std::string("Staff")},
                                    {"discount_kind", kind ? SqlValue{*kind} : SqlValue{}},
                                    {"discount_value", value},
                                    {"active", std::int64_t{active}}});
    if (deleted) write([&](WriteTx& tx) { return soft_delete_row(tx, "patient_categories", cat); });
    const std::string p = add_patient();
    set_column("patients", p, {{"category_id", cat}});
    return p;
  }
};

TEST_F(InvoiceDraftsTest, ADraftTakesItsVisitsWorkOnceAndAPlanBucketAnyVisits) {
  set_vat("true", "1400");
  const std::string w = add_work(visit_);
  // The same work id is passed twice and must give one line. The work costs 10000, so 14% VAT adds
  // 1400 and the total is 11400; a second line would double it.
  auto one = create(for_visit(visit_, {w, w}));
  ASSERT_TRUE(one) << db_error_display(one.error());
  EXPECT_EQ(lines(*one), 1);
  EXPECT_EQ(q("SELECT status || ' ' || vat_rate_bp || ' ' || total_pt FROM invoices WHERE id = '" + *one + "'"),
            "draft 1400 11400");
  // The work is on a live draft now.
  EXPECT_EQ(outcome(create(for_visit(visit_, {w}))), "not_billable");
  // Deleting the draft releases the work. The status writes below show the other two cases: an
  // issued invoice still holds it, a void one does not.
  ASSERT_TRUE(as(owner(), [&](WriteTx& tx) { return delete_invoice_draft(tx, *one); }));
  auto again = create(for_visit(visit_, {w}));
  ASSERT_TRUE(again);
  set_column("invoices", *again, {{"status", std::string("issued")}});
  EXPECT_EQ(outcome(create(for_visit(visit_, {w}))), "not_billable");
  set_column("invoices", *again, {{"status", std::string("void")}});
  EXPECT_EQ(outcome(create(for_visit(visit_, {w}))), "ok");

  const std::string u = add_visit(patient_);
  const std::string a = add_work(visit_), b = add_work(u);
  const std::int64_t before = qi("SELECT count(*) FROM invoices");
  // Work a was done in visit_ and b in u, so a visit bucket refuses the pair and leaves no invoice
  // row behind. The plan bucket further down takes both.
  EXPECT_EQ(outcome(create(for_visit(visit_, {a, b}))), "items_from_other_visit");
  EXPECT_EQ(qi("SELECT count(*) FROM invoices"), before);
  const std::string plan = add_plan(patient_);
  auto planned = create(for_plan(plan, {a, b}));
  ASSERT_TRUE(planned);
  EXPECT_EQ(lines(*planned), 2);

  const std::string stranger = add_patient();
  const std::string theirs = add_work(add_visit(stranger));
  // A plan bucket accepts work from different visits, but they must belong to the invoice's
  // patient. An id that matches no work is reported as not_billable instead.
  EXPECT_EQ(outcome(create(for_plan(plan, {theirs}))), "visit_patient_mismatch");
  EXPECT_EQ(outcome(create(for_plan(plan, {std::string("unknown")}))), "not_billable");
}

TEST_F(InvoiceDraftsTest, TheCategoryDiscountIsCopiedAsStored) {
  struct Case {
    const char* name;
    std::optional<std::string> kind;
    std::int64_t value;
    bool active, deleted;
    std::string want;
  };
  // The work costs 10000, so an amount of 10000 is still accepted and 10001 is refused. A value of
  // 0 or a deleted category gives no discount at all, while an inactive category still gives its
  // own.
  const Case cases[] = {
      {"percent 1000", "percent", 1'000, true, false, "percent 1000"},
      {"inactive still gives it", "percent", 1'000, false, false, "percent 1000"},
      {"value 0", "percent", 0, true, false, "- -"},
      {"deleted category", "percent", 1'000, true, true, "- -"},
      {"amount within the work", "amount", 10'000, true, false, "amount 10000"},
      {"amount above the work", "amount", 10'001, true, false, "discount_too_large"},
  };
  for (const auto& c : cases) {
    const std::string p = in_category(c.kind, c.value, c.active, c.deleted);
    const std::string visit = add_visit(p);
    const std::string work = add_work(visit);
    const std::int64_t before = qi("SELECT count(*) FROM invoices");
    auto r = as(owner(), [&](WriteTx& tx) { return create_invoice_draft(tx, p, for_visit(visit, {work})); });
    std::string got = outcome(r);
    // On success the outcome text is replaced by the stored discount. The coalesce calls are
    // needed because joining a NULL in SQL makes the whole string NULL.
    if (r) got = q("SELECT coalesce(discount_kind, '-') || ' ' || coalesce(discount_value, '-') FROM invoices WHERE id = '" +
                   *r + "'");
    else EXPECT_EQ(qi("SELECT count(*) FROM invoices"), before) << c.name;
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST_F(InvoiceDraftsTest, MovingADraftChecksItsLinesAndOnlyAChangedBucketChecksPayments) {
  const std::string u = add_visit(patient_);
  const std::string plan = add_plan(patient_);
  const std::string a = add_work(visit_);
  auto inv = create(for_visit(visit_, {a}));
  ASSERT_TRUE(inv);
  auto move = [&](AppliesTo kind, std::optional<std::string> visit, std::optional<std::string> p) {
    return outcome(as(owner(), [&](WriteTx& tx) { return set_invoice_bucket(tx, *inv, kind, visit, p); }));
  };
  EXPECT_EQ(move(AppliesTo::Plan, std::nullopt, plan), "ok");
  const std::string b = add_work(u);
  // Work from the second visit can join because the draft now sits in a plan bucket. It takes sort
  // 1 after the first line's 0, and it is what blocks the move back to visit_ below.
  ASSERT_TRUE(as(owner(), [&](WriteTx& tx) { return add_work_to_invoice(tx, *inv, {b}); }));
  EXPECT_EQ(lines(*inv), 2);
  EXPECT_EQ(qi("SELECT max(sort) FROM invoice_lines WHERE invoice_id = '" + *inv + "'"), 1);
  EXPECT_EQ(move(AppliesTo::Visit, visit_, std::nullopt), "items_from_other_visit");
  EXPECT_EQ(outcome(as(owner(), [&](WriteTx& tx) { return add_work_to_invoice(tx, *inv, {}); })), "ok");

  // A replacement draft whose visit holds a credit may be set to the same bucket only.
  const std::string voided = add_invoice("void", 0, u);
  const std::string replacement = add_invoice("draft", 0, u, {{"reissue_of", voided}});
  add_payment("visit", u, 500);
  auto move_replacement = [&](AppliesTo kind, std::optional<std::string> visit, std::optional<std::string> p) {
    return outcome(as(owner(), [&](WriteTx& tx) { return set_invoice_bucket(tx, replacement, kind, visit, p); }));
  };
  // The padded id must count as the same visit, so it is trimmed before the comparison. Otherwise
  // the 500 paid on u would block this call like the next one.
  EXPECT_EQ(move_replacement(AppliesTo::Visit, " " + u + " ", std::nullopt), "ok");
  EXPECT_EQ(move_replacement(AppliesTo::Plan, std::nullopt, plan), "correction_has_payments");
}

TEST_F(InvoiceDraftsTest, NotesAreSetInEveryStatusAndBlankNotesAreNone) {
  const std::string issued = add_invoice("issued", 0, visit_);
  const std::string deleted = add_invoice("draft", 0, visit_);
  write([&](WriteTx& tx) { return soft_delete_row(tx, "invoices", deleted); });
  auto notes = [&](const std::string& id, std::optional<std::string> text) {
    return outcome(as(owner(), [&](WriteTx& tx) { return set_invoice_notes(tx, id, text); }));
  };
  // Notes can change after issuing, whereas adding work to the same invoice is refused at the end
  // of this test. Text is trimmed first, so a blank note ends up as NULL and not as an empty
  // string.
  EXPECT_EQ(notes(issued, std::string(" called ")), "ok");
  EXPECT_EQ(q("SELECT notes FROM invoices WHERE id = '" + issued + "'"), "called");
  EXPECT_EQ(notes(issued, std::string("   ")), "ok");
  EXPECT_EQ(qi("SELECT notes IS NULL FROM invoices WHERE id = '" + issued + "'"), 1);
  EXPECT_EQ(notes(deleted, std::string("x")), "not found");
  const std::string work = add_work(visit_);
  EXPECT_EQ(outcome(as(owner(), [&](WriteTx& tx) { return add_work_to_invoice(tx, issued, {work}); })),
            "invoice_not_draft");
}

}  // namespace
}  // namespace vx::db::testing
