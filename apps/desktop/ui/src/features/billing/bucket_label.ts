// A bucket's name: its visit's date, or its plan's title.
import { useCallback } from 'react';
import { useTranslation } from 'react-i18next';
import { useFormat } from '../../shared/format/useFormat';
import type { PaymentKind } from './payment_data';

export function useBucketLabel(): (bucket: { appliesTo: PaymentKind; visitDate: string | null; planTitle: string | null }) => string {
  const { t } = useTranslation();
  const format = useFormat();
  return useCallback(
    (bucket) =>
      bucket.appliesTo === 'visit'
        ? t('billing.bucketVisit', { date: bucket.visitDate ? format.date(bucket.visitDate) : '—' })
        : t('billing.bucketPlan', { title: bucket.planTitle ?? t('plans.untitled') }),
    [t, format],
  );
}
