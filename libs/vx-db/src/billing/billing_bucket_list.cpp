/*
 * Builds a patient's list of billing buckets, a bucket being one visit or one treatment plan that
 * money is booked to. list_billing_buckets first collects the distinct bucket keys, then fills
 * each one with its balance, label, invoice count and installment status through separate queries,
 * and finally sorts the result. The first failing query or overflowing sum ends the call with its
 * error, so a caller gets the whole list or none of it.
 */
#include "vx/db/billing/billing_bucket_list.hpp"

#include <algorithm>
#include <utility>

#include "vx/db/store/column_read.hpp"
#include "vx/db/billing/installments.hpp"
#include "vx/db/billing/invoices.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::db {

namespace {

using namespace column_read;

// The payment half reaches the patient's payments through the visit and plan
// indexes; the coalesce keeps exactly the payments whose visit (or, without
// one, whose plan) is the patient's.
constexpr std::string_view kBucketsSql =
    "SELECT applies_to, coalesce(visit_id, plan_id) FROM invoices WHERE patient_id = ?1 AND status = 'issued' AND "
    "deleted_at IS NULL\n"
    "UNION\n"
    "SELECT p.applies_to, coalesce(p.visit_id, p.plan_id) FROM payments p\n"
    "LEFT JOIN visits v ON v.id = p.visit_id LEFT JOIN treatment_plans t ON t.id = p.plan_id\n"
    "WHERE (p.visit_id IN (SELECT id FROM visits WHERE patient_id = ?1) OR p.plan_id IN (SELECT id FROM "
    "treatment_plans WHERE patient_id = ?1)) AND coalesce(v.patient_id, t.patient_id) = ?1 AND p.deleted_at IS NULL";

// Looks up the one text a bucket is shown by. There is no deleted_at filter here, so a bucket
// whose visit or plan was deleted still gets its label. No row gives none, not an error.
DbResult<std::optional<std::string>> label(Connection& conn, AppliesTo kind, const std::string& id) {
  auto st = conn.cached(kind == AppliesTo::Plan ? "SELECT title FROM treatment_plans WHERE id = ?1"
                                                : "SELECT visit_date FROM visits WHERE id = ?1");
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, id));
  auto row = step(*st);
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<std::string>{};
  return optional_text(*st, 0);
}

// Uses the same invoice filter as the charged sum in bucket_balance, so the count and charged_pt
// describe the same invoices. Change the two together.
DbResult<std::int64_t> issued_count(Connection& conn, AppliesTo kind, const std::string& id) {
  return query_int(conn,
                   kind == AppliesTo::Plan
                       ? "SELECT count(*) FROM invoices WHERE status = 'issued' AND deleted_at IS NULL AND "
                         "applies_to = ?1 AND plan_id = ?2"
                       : "SELECT count(*) FROM invoices WHERE status = 'issued' AND deleted_at IS NULL AND "
                         "applies_to = ?1 AND visit_id = ?2",
                   {applies_to_text(kind), id});
}

// Decides whether an installment plan belongs to a bucket. Visit and plan targets compare ids
// directly, while an invoice target is traced to the bucket its invoice is booked to. Inactive
// plans cover nothing, so cancelled ones add neither the installment mark nor overdue money.
DbResult<bool> covers(Connection& conn, const InstallmentPlanRecord& plan, const BillingBucket& bucket) {
  if (!plan.active) return false;
  switch (plan.applies_to) {
    case InstallmentTarget::Visit:
      return bucket.applies_to == AppliesTo::Visit && plan.visit_id == bucket.id;
    case InstallmentTarget::Plan:
      return bucket.applies_to == AppliesTo::Plan && plan.plan_id == bucket.id;
    case InstallmentTarget::Invoice: {
      auto inv = invoice_load(conn, plan.invoice_id.value_or(""));
      if (!inv) return std::unexpected(inv.error());
      // The visit id wins over the plan id, the same order as the coalesce in the bucket query; a
      // different order here would miss buckets that the query lists.
      const std::string key = inv->visit_id ? *inv->visit_id : inv->plan_id.value_or("");
      return inv->applies_to == bucket.applies_to && key == bucket.id;
    }
  }
  return false;
}

// Later dates first, no date last; then titles ascending, no title first.
bool bucket_before(const BillingBucket& a, const BillingBucket& b) {
  // With the labels set below, dated visits come first, then visits without a date, then plans by
  // title: 2024-05-02, 2024-03-10, undated visit, "Braces", "Crown".
  if (a.visit_date != b.visit_date) {
    if (!a.visit_date) return false;
    if (!b.visit_date) return true;
    return *a.visit_date > *b.visit_date;
  }
  if (a.plan_title != b.plan_title) {
    if (!a.plan_title) return true;
    if (!b.plan_title) return false;
    return *a.plan_title < *b.plan_title;
  }
  // Equal buckets must compare as not before each other, or the ordering would be invalid for the
  // sort.
  return false;
}

}  // namespace

std::string_view billing_buckets_sql() { return kBucketsSql; }

DbResult<std::vector<BillingBucket>> list_billing_buckets(Connection& conn, std::string_view patient_id,
                                                          std::string_view today) {
  std::vector<BillingBucket> out;
  {
    // The keys are read to the end in their own block before other queries run. UNION drops
    // duplicates, so a bucket with both invoices and payments appears once.
    auto st = conn.cached(kBucketsSql);
    VX_DB_CHECK(st);
    VX_DB_TRY(st->bind_text(1, patient_id));
    for (;;) {
      auto row = step(*st);
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      auto kind = required_text(*st, 0);
      if (!kind) return std::unexpected(kind.error());
      auto id = required_text(*st, 1);
      if (!id) return std::unexpected(id.error());
      BillingBucket b;
      b.applies_to = applies_to_from_stored(*kind);
      b.id = std::move(*id);
      out.push_back(std::move(b));
    }
  }
  for (auto& b : out) {
    auto balance = bucket_balance(conn, b.applies_to, b.id);
    if (!balance) return std::unexpected(balance.error());
    b.charged_pt = balance->charged_pt;
    b.paid_pt = balance->paid_pt;
    b.remaining_pt = balance->remaining_pt;
    // A bucket with payments but no issued invoice has charged 0 and remaining 0; the first
    // condition keeps it from showing as fully paid.
    b.fully_paid = balance->charged_pt > 0 && balance->remaining_pt == 0;
    // Only one of the two label fields is filled: a plan bucket has no visit date and a visit
    // bucket has no title. The sort relies on this.
    auto text = label(conn, b.applies_to, b.id);
    if (!text) return std::unexpected(text.error());
    (b.applies_to == AppliesTo::Plan ? b.plan_title : b.visit_date) = std::move(*text);
    auto count = issued_count(conn, b.applies_to, b.id);
    if (!count) return std::unexpected(count.error());
    b.invoice_count = static_cast<std::uint32_t>(*count);
    auto plans = installment_plans_for_patient(conn, patient_id, today);
    if (!plans) return std::unexpected(plans.error());
    for (const auto& plan : *plans) {
      auto covered = covers(conn, plan, b);
      if (!covered) return std::unexpected(covered.error());
      if (!*covered) continue;
      // More than one active plan can cover a bucket, for example one on the visit and one on an
      // invoice of that visit, so their overdue amounts are added up.
      b.has_installments = true;
      if (__builtin_add_overflow(b.overdue_pt, plan.overdue_pt, &b.overdue_pt))
        return std::unexpected(DbError::validation("amount_too_large"));
    }
  }
  std::stable_sort(out.begin(), out.end(), bucket_before);
  return out;
}

}  // namespace vx::db
