// The visit and plan accounts of a patient as cards: label, paid state,
// charged and paid, overdue, and (on an unlocked tab) the payment buttons.
import { useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { useFormat } from '../../shared/format/useFormat';
import { Spinner } from '../../shared/ui/Spinner';
import { BalanceChip, useBucketLabel } from './billing_labels';
import { type Bucket } from './billing_types';
import { bucketsQuery } from './queries';
import { InstallmentsButton, RecordPaymentButton } from './payment_places';

export function useBuckets(patientId: string) {
  return useQuery(bucketsQuery(patientId));
}

function BucketCard({ bucket, patientId, locked }: { bucket: Bucket; patientId: string; locked: boolean }) {
  const { t } = useTranslation();
  const format = useFormat();
  const label = useBucketLabel()(bucket);
  const owing = bucket.remainingPt > 0 && !locked;
  return (
    <li data-bucket={bucket.id} className="flex flex-col gap-2 rounded-xl border border-slate-200 bg-white p-4">
      <div className="flex flex-wrap items-center gap-2">
        <span className="font-semibold text-slate-900">{label}</span>
        <BalanceChip chargedPt={bucket.chargedPt} remainingPt={bucket.remainingPt} />
      </div>
      <dl className="grid grid-cols-2 gap-x-4 text-sm">
        <dt className="text-slate-500">{t('billing.charged')}</dt>
        <dd className="tabular-nums">{format.money(bucket.chargedPt)}</dd>
        <dt className="text-slate-500">{t('billing.paid')}</dt>
        <dd className="tabular-nums">{format.money(bucket.paidPt)}</dd>
      </dl>
      {bucket.overduePt > 0 && (
        <p className="text-sm text-red-700">{t('billing.overdueNotice', { amount: format.money(bucket.overduePt) })}</p>
      )}
      {owing && (
        <div className="flex flex-wrap gap-2" data-bucket-actions>
          <RecordPaymentButton patientId={patientId} preset={{ appliesTo: bucket.appliesTo, id: bucket.id }} />
          {!bucket.hasInstallments && (
            <InstallmentsButton
              patientId={patientId}
              target={{
                scope: bucket.appliesTo,
                id: bucket.id,
                maxPt: bucket.remainingPt,
                title: t('billing.installmentsFor', { number: label }),
              }}
            />
          )}
        </div>
      )}
    </li>
  );
}

export function BucketsSection({ patientId, locked }: { patientId: string; locked: boolean }) {
  const { t } = useTranslation();
  const buckets = useBuckets(patientId);
  const rows = buckets.data ?? [];
  const anyOwing = !locked && rows.some((bucket) => bucket.remainingPt > 0);
  return (
    <section data-section="buckets" className="flex flex-col gap-3">
      <div className="flex flex-wrap items-start gap-3">
        <div className="flex-1">
          <h2 className="text-lg font-semibold text-slate-900">{t('billing.buckets')}</h2>
          <p className="text-sm text-slate-600">{t('billing.bucketsHint')}</p>
        </div>
        {anyOwing && <RecordPaymentButton patientId={patientId} preset={null} />}
      </div>
      {buckets.isPending ? (
        <Spinner className="size-6" />
      ) : buckets.isError ? null : rows.length === 0 ? (
        <p className="rounded-xl border border-dashed border-slate-300 p-6 text-center text-slate-500">
          {t('billing.noBuckets')}
        </p>
      ) : (
        <ul className="grid gap-3 md:grid-cols-2">
          {rows.map((bucket) => (
            <BucketCard
              key={`${bucket.appliesTo}:${bucket.id}`}
              bucket={bucket}
              patientId={patientId}
              locked={locked}
            />
          ))}
        </ul>
      )}
    </section>
  );
}
