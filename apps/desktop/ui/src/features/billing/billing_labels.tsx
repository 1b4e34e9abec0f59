// Small billing pieces several screens share: the label of a visit or plan
// account, the paid/remaining chip and the invoice status badge.
import { useCallback } from 'react';
import { useTranslation } from 'react-i18next';
import { useFormat } from '../../shared/format/useFormat';
import { Badge } from '../../shared/ui/Badge';
import type { ChartMeta } from '../../shared/chart/chart';
import { archName, surfacesShown, toothText } from '../plans';
import type { InvoiceStatus } from './billing_types';

export interface BucketLabelInput {
  appliesTo: string;
  visitDate: string | null;
  planTitle: string | null;
}

// "Visit <medium date>" (an empty date is no date: "—"), or "Plan: <title>"
// with the untitled plan's name when there is no title.
export function useBucketLabel(): (bucket: BucketLabelInput) => string {
  const { t } = useTranslation();
  const format = useFormat();
  return useCallback(
    ({ appliesTo, visitDate, planTitle }: BucketLabelInput) => {
      if (appliesTo === 'plan') return t('billing.bucketPlan', { title: planTitle?.trim() ? planTitle : t('plans.untitled') });
      return t('billing.bucketVisit', { date: visitDate ? format.date(visitDate) : '—' });
    },
    [t, format],
  );
}

export function BalanceChip({ chargedPt, remainingPt }: { chargedPt: number; remainingPt: number }) {
  const { t } = useTranslation();
  const format = useFormat();
  if (!(chargedPt > 0)) return null;
  if (remainingPt === 0) {
    return (
      <span data-balance-chip="paid" className="inline-flex items-center rounded-full bg-emerald-100 px-2 py-0.5 text-xs font-medium text-emerald-900">
        {t('billing.fullyPaid')}
      </span>
    );
  }
  return (
    <span data-balance-chip="remaining" className="inline-flex items-center rounded-full bg-amber-100 px-2 py-0.5 text-xs font-medium tabular-nums text-amber-900">
      {t('billing.remaining', { amount: format.money(remainingPt) })}
    </span>
  );
}

export function InvoiceStatusBadge({ status }: { status: InvoiceStatus | string }) {
  const { t } = useTranslation();
  if (status === 'issued') return <Badge tone="primary">{t('billing.status.issued')}</Badge>;
  if (status === 'void') return <Badge tone="danger">{t('billing.status.void')}</Badge>;
  return <Badge tone="neutral">{t('billing.status.draft')}</Badge>;
}

// The tooth (with its surfaces in the tooth's own letters) and arch chips of
// one piece of work.
export function WorkChips({ tooth, surfaces, arch, meta }: { tooth: number | null; surfaces: string | null; arch: string | null; meta: ChartMeta | null | undefined }) {
  const { t } = useTranslation();
  const archText = archName(t, arch);
  return (
    <>
      {tooth !== null && (
        <Badge tone="primary">
          {t('chart.tooth', { n: toothText(tooth, meta) })}
          {surfaces ? (
            <>
              {' · '}
              <span dir="ltr">{surfacesShown(surfaces, tooth, meta)}</span>
            </>
          ) : null}
        </Badge>
      )}
      {archText && <Badge>{archText}</Badge>}
    </>
  );
}
