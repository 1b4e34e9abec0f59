// The instalment plans a void or a correction cancels, named in their dialogs,
// and the billing tab's offer of a new plan for an invoice that replaced one
// whose plan was cancelled that way.
import { useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { Callout } from '../../shared/ui/Callout';
import type { InvoiceSummary } from './billing_types';
import type { BillingBucket, InstallmentPlanView, InvoiceBucketRow } from './payment_data';
import { InstallmentsButton } from './payment_places';
import { bucketsQuery, installmentsQuery, invoicesQuery } from './queries';

export interface CancelledPlan {
  id: string;
  count: number;
  due: number;
}

// The active plans made for `invoiceId`, each with its number of instalments
// and how many of them are not fully paid.
export function plansCancelledBy(
  schedules: readonly InstallmentPlanView[] | undefined,
  invoiceId: string,
): CancelledPlan[] {
  return (schedules ?? [])
    .filter((plan) => plan.invoiceId === invoiceId && plan.status === 'active')
    .map((plan) => ({
      id: plan.id,
      count: plan.installments.length,
      due: plan.installments.filter((part) => part.paidPt < part.amountPt).length,
    }));
}

export interface PlanOffer {
  invoiceId: string;
  number: string;
  oldNumber: string;
  maxPt: number;
}

type SummaryRow = InvoiceSummary & InvoiceBucketRow & { reissueOf?: string | null };

// Issued invoices that replace a void one whose plan was cancelled, that have
// no plan of their own, and whose account still owes: each may get a new plan
// of up to what it still owes.
export function replacementPlanOffers(
  invoices: readonly SummaryRow[] | undefined,
  schedules: readonly InstallmentPlanView[] | undefined,
  buckets: readonly BillingBucket[] | undefined,
): PlanOffer[] {
  const plans = schedules ?? [];
  const rows = invoices ?? [];
  const offers: PlanOffer[] = [];
  for (const invoice of rows) {
    if (invoice.status !== 'issued' || !invoice.reissueOf || invoice.number === null) continue;
    const old = rows.find((row) => row.id === invoice.reissueOf);
    const hadPlan = plans.some((plan) => plan.invoiceId === invoice.reissueOf && plan.status === 'cancelled');
    const hasPlan = plans.some((plan) => plan.invoiceId === invoice.id && plan.status === 'active');
    const bucketId = invoice.visitId ?? invoice.planId;
    const bucket = (buckets ?? []).find((entry) => entry.appliesTo === invoice.appliesTo && entry.id === bucketId);
    const owing = Math.min(bucket?.remainingPt ?? 0, invoice.totalPt);
    if (hadPlan && !hasPlan && owing > 0)
      offers.push({ invoiceId: invoice.id, number: invoice.number, oldNumber: old?.number ?? '', maxPt: owing });
  }
  return offers;
}

// The dialog's line for each plan that the void or correction cancels.
export function PlanCancelNotice({ plans, corrected = false }: { plans: CancelledPlan[]; corrected?: boolean }) {
  const { t } = useTranslation();
  if (plans.length === 0) return null;
  return (
    <Callout tone="warning">
      {plans.map((plan) => (
        <p key={plan.id}>{t('billing.planWillCancel', { count: plan.count, due: plan.due })}</p>
      ))}
      {corrected && <p className="mt-1">{t('billing.planAfterCorrect')}</p>}
    </Callout>
  );
}

// On the billing tab: a new plan for each replacement invoice that lost one.
export function ReplacementPlanOffers({ patientId, locked }: { patientId: string; locked: boolean }) {
  const { t } = useTranslation();
  const invoices = useQuery(invoicesQuery(patientId));
  const schedules = useQuery(installmentsQuery(patientId));
  const buckets = useQuery(bucketsQuery(patientId));
  if (locked) return null;
  const offers = replacementPlanOffers(invoices.data as SummaryRow[] | undefined, schedules.data, buckets.data);
  if (offers.length === 0) return null;
  return (
    <section data-section="plan-offers" className="flex flex-col gap-2">
      {offers.map((offer) => (
        <Callout key={offer.invoiceId} tone="info">
          <div className="flex flex-wrap items-center justify-between gap-2">
            <p>{t('billing.planOffer', { old: offer.oldNumber, number: offer.number })}</p>
            <InstallmentsButton
              patientId={patientId}
              label={t('billing.planOfferAction', { number: offer.number })}
              target={{
                scope: 'invoice',
                id: offer.invoiceId,
                maxPt: offer.maxPt,
                title: t('billing.installmentsFor', { number: offer.number }),
              }}
            />
          </div>
        </Callout>
      ))}
    </section>
  );
}
