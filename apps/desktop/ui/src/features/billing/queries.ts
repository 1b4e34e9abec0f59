// A patient's billing records as the billing tab, the payment history and
// the payment dialog read them: one key and one query function each. Each
// screen names the fields it reads; the reply carries all of them.
import { queryOptions } from '@tanstack/react-query';
import { commands } from '../../lib/client/command_client';
import { balanceKey, queuePatientBalance } from './balance_batch';
import type { InstallmentSchedule, InvoiceSummary } from './billing_types';
import { bucketsQueryKey, installmentsQueryKey, invoicesQueryKey, type BillingBucket, type InstallmentPlanView, type InvoiceBucketRow } from './payment_data';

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
