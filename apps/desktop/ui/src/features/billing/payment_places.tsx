// Where the payment side mounts into the billing screens: the buttons that
// open the payment and instalment plan dialogs, and the payments section.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button } from '../../shared/ui/Button';
import type { AppliesTo } from './billing_types';
import { InstallmentPlanDialog } from './InstallmentPlanDialog';
import { PaymentDialog } from './PaymentDialog';
import { PaymentHistorySection } from './PaymentHistorySection';

// The account a payment or schedule is preset to.
export interface AccountPreset {
  appliesTo: AppliesTo;
  id: string;
}

export function RecordPaymentButton({
  patientId,
  preset,
  disabled = false,
}: {
  patientId: string;
  preset: AccountPreset | null;
  disabled?: boolean;
}) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  return (
    <>
      <Button variant="secondary" disabled={disabled} onClick={() => setOpen(true)}>
        {t('billing.recordPayment')}
      </Button>
      {open && <PaymentDialog patientId={patientId} preset={preset} onClose={() => setOpen(false)} />}
    </>
  );
}

// A schedule on an account (scope visit or plan) or on an issued invoice.
export interface ScheduleTarget {
  scope: AppliesTo | 'invoice';
  id: string;
  maxPt: number;
  title: string;
}

export function InstallmentsButton({
  target,
  disabled = false,
  label,
}: {
  patientId: string;
  target: ScheduleTarget;
  disabled?: boolean;
  label?: string;
}) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  return (
    <>
      <Button variant="secondary" disabled={disabled} onClick={() => setOpen(true)}>
        {label ?? t('billing.installments')}
      </Button>
      {open && (
        <InstallmentPlanDialog
          scope={target.scope}
          id={target.id}
          remainingPt={target.maxPt}
          title={target.title}
          onClose={() => setOpen(false)}
        />
      )}
    </>
  );
}

export function PaymentsSectionPlace({ patientId, locked }: { patientId: string; locked: boolean }) {
  return <PaymentHistorySection patientId={patientId} locked={locked} />;
}
