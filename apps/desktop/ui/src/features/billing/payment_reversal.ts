// Reversing a payment: which rows may be reversed, and the call with its
// refresh and notice once the reason is given.
import { useCallback } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useRefreshBilling } from '../../lib/cache/refresh_groups';
import { useToast } from '../../lib/toast/ToastProvider';
import type { PaymentView } from './payment_data';

export const isReversal = (payment: PaymentView) => payment.reversesId !== null;
export const canReverse = (payment: PaymentView) => !isReversal(payment) && !payment.reversed;

// Resolves once the reversal is recorded and the billing views reloaded; a
// refusal rejects, for the dialog to show. `recorded` runs between the two,
// before the lists are read again (to ask for the focus after their redraw).
export function useReversePayment(): (payment: PaymentView, reason: string, recorded?: () => void) => Promise<void> {
  const { t } = useTranslation();
  const refreshBilling = useRefreshBilling();
  const notify = useToast();
  return useCallback(
    async (payment, reason, recorded) => {
      await commands.paymentReverse(payment.id, reason);
      recorded?.();
      await refreshBilling();
      notify(t('billing.reversed'), 'success');
    },
    [refreshBilling, notify, t],
  );
}
