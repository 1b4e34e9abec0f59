// A patient's billing records as the billing tab, the payment history and
// the payment dialog read them: one key and one query function each. Each
// screen names the fields it reads; the reply carries all of them.
import { queryOptions } from '@tanstack/react-query';
import { commands } from '../../lib/client/command_client';
import { balanceKey, queuePatientBalance } from './balance_batch';
import {
  bucketBalanceKey,
  invoiceKey,
  statementKey,
  unbilledKey,
  voidCheckKey,
  type AppliesTo,
  type BucketBalance,
  type InstallmentSchedule,
  type Invoice,
  type InvoiceSummary,
  type Statement,
  type UnbilledItem,
  type VoidCheck,
} from './billing_types';
import {
  bucketsQueryKey,
  installmentsQueryKey,
  invoicesQueryKey,
  paymentsQueryKey,
  type BillingBucket,
  type InstallmentPlanView,
  type InvoiceBucketRow,
  type PaymentView,
} from './payment_data';

export function bucketsQuery(patientId: string) {
  return queryOptions({ queryKey: bucketsQueryKey(patientId), queryFn: () => commands.billingBuckets<BillingBucket[]>(patientId) });
}

export function invoicesQuery(patientId: string) {
  return queryOptions({ queryKey: invoicesQueryKey(patientId), queryFn: () => commands.invoicesList<(InvoiceSummary & InvoiceBucketRow)[]>(patientId) });
}

export function installmentsQuery(patientId: string) {
  return queryOptions({
    queryKey: installmentsQueryKey(patientId),
    queryFn: () => commands.installmentsList<(InstallmentSchedule & InstallmentPlanView)[]>(patientId),
  });
}

// The patient's balance, as the billing tab's header and the badge beside a
// name read it: asked through the batch, as a list shows many badges at once.
export function patientBalanceQuery(patientId: string) {
  return queryOptions({ queryKey: balanceKey(patientId), queryFn: () => queuePatientBalance(patientId), staleTime: 15_000, retry: false });
}

export function paymentsQuery(patientId: string) {
  return queryOptions({ queryKey: paymentsQueryKey(patientId), queryFn: () => commands.paymentsList<PaymentView[]>(patientId) });
}

export function unbilledQuery(patientId: string) {
  return queryOptions({ queryKey: unbilledKey(patientId), queryFn: () => commands.billingUnbilled<UnbilledItem[]>(patientId) });
}

// An empty bound is sent as none.
export function statementQuery(patientId: string, from: string, to: string) {
  return queryOptions({
    queryKey: statementKey(patientId, from, to),
    queryFn: () => commands.billingStatement<Statement>(patientId, from === '' ? null : from, to === '' ? null : to),
  });
}

// An invoice that cannot be read is not asked again: the screen says so.
export function invoiceQuery(id: string) {
  return queryOptions({ queryKey: invoiceKey(id), queryFn: () => commands.invoiceGet<Invoice>(id), retry: false });
}

// What remains on an invoice's visit or plan; the key reads an unknown bucket as ''.
export function bucketBalanceQuery(appliesTo: AppliesTo, bucketId: string | null) {
  return queryOptions({
    queryKey: bucketBalanceKey(appliesTo, bucketId ?? ''),
    queryFn: () => commands.billingBucketBalance<BucketBalance>(appliesTo, bucketId),
  });
}

export function voidCheckQuery(invoiceId: string) {
  return queryOptions({ queryKey: voidCheckKey(invoiceId), queryFn: () => commands.invoiceVoidCheck<VoidCheck>(invoiceId) });
}
