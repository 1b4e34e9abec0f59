// Where the payment side mounts into the billing screens. Until the payment
// dialogs are here, the buttons show disabled and the payments section shows
// the shared "not available yet" line.
import { useTranslation } from 'react-i18next';
import { Button } from '../../shared/ui/Button';
import type { AppliesTo } from './billing_types';

// The account a payment or schedule is preset to.
export interface AccountPreset {
  appliesTo: AppliesTo;
  id: string;
}

export function RecordPaymentButton(_props: { patientId: string; preset: AccountPreset | null; disabled?: boolean }) {
  const { t } = useTranslation();
  return (
    <Button variant="secondary" disabled>
      {t('billing.recordPayment')}
    </Button>
  );
}

// A schedule on an account (scope visit or plan) or on an issued invoice.
export interface ScheduleTarget {
  scope: AppliesTo | 'invoice';
  id: string;
  maxPt: number;
  title: string;
}

export function InstallmentsButton(_props: { patientId: string; target: ScheduleTarget; disabled?: boolean }) {
  const { t } = useTranslation();
  return (
    <Button variant="secondary" disabled>
      {t('billing.installments')}
    </Button>
  );
}

export function PaymentsSectionPlace(_props: { patientId: string; locked: boolean }) {
  const { t } = useTranslation();
  return <p className="py-4 text-slate-600">{t('home.comingSoon')}</p>;
}
