// The patient's payments, newest first: a reversed payment stays listed,
// struck through, beside its reversal row. Receipts print from every row but
// a reversal, also on a locked tab; nothing that writes shows on one.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { Printer, Plus, Undo2 } from 'lucide-react';
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useBilingualText } from '../../lib/i18n/hooks';
import { useFormat } from '../../shared/format/useFormat';
import { Badge } from '../../shared/ui/Badge';
import { Button } from '../../shared/ui/Button';
import { IconButton } from '../../shared/ui/IconButton';
import { DataTable, type Column } from '../../shared/ui/DataTable';
import { Ltr } from '../../shared/ui/Ltr';
import { useFocusAfter } from '../../shared/ui/focus_after';
import { Spinner } from '../../shared/ui/Spinner';
import { openReceiptPrint } from '../print';
import { useBucketLabel } from './billing_labels';
import type { PaymentView } from './payment_data';
import { bucketsQuery, paymentsQuery } from './queries';
import { canReverse, isReversal, useReversePayment } from './payment_reversal';
import { PaymentDialog } from './PaymentDialog';
import { ReasonDialog } from './ReasonDialog';

export function PaymentHistorySection({ patientId, locked }: { patientId: string; locked: boolean }) {
  const { t } = useTranslation();
  const format = useFormat();
  const name = useBilingualText();
  const bucketLabel = useBucketLabel();
  const reversePayment = useReversePayment();
  const payments = useQuery(paymentsQuery(patientId));
  const buckets = useQuery(bucketsQuery(patientId));
  const [paying, setPaying] = useState(false);
  const [reversing, setReversing] = useState<PaymentView | null>(null);
  const client = useQueryClient();
  const section = useRef<HTMLElement>(null);
  const owes = (buckets.data ?? []).some((bucket) => bucket.remainingPt > 0);
  // The reversed row's button leaves with the reversal: its new row takes the
  // focus, once drawn, whether the list or the dialog's closing comes first.
  const focusNext = useFocusAfter(payments.data);
  const reversalRowOf = (reversed: PaymentView) => {
    const listed = client.getQueryData(paymentsQuery(patientId).queryKey) ?? [];
    const entry = listed.find((payment) => payment.reversesId === reversed.id);
    const row = [...(section.current?.querySelectorAll<HTMLElement>('tr[data-row]') ?? [])].find(
      (candidate) => entry !== undefined && candidate.dataset.row === entry.id,
    );
    row?.setAttribute('tabindex', '-1');
    return row;
  };
  const reverse = (payment: PaymentView, reason: string) =>
    reversePayment(payment, reason, () => focusNext(() => reversalRowOf(payment)));
  const rows = payments.data ?? [];

  const muted = (payment: PaymentView) => isReversal(payment) || payment.reversed;
  const columns: Column<PaymentView>[] = [
    {
      id: 'receipt',
      header: t('billing.receipt'),
      cell: (payment) =>
        isReversal(payment) ? (
          <Badge>{t('billing.reversal')}</Badge>
        ) : (
          <span className="inline-flex flex-wrap items-center gap-2">
            <Ltr>
              <span className={payment.reversed ? 'line-through' : ''}>{payment.receiptNumber ?? ''}</span>
            </Ltr>
            {payment.reversed && <Badge tone="warning">{t('billing.reversed')}</Badge>}
          </span>
        ),
    },
    {
      id: 'date',
      header: t('billing.date'),
      cell: (payment) => (
        <span className="whitespace-nowrap">
          {format.dateTime(payment.receivedAt, { dateStyle: 'medium', timeStyle: 'short' })}
        </span>
      ),
    },
    { id: 'appliesTo', header: t('billing.appliesTo'), cell: (payment) => bucketLabel(payment) },
    {
      id: 'method',
      header: t('billing.method'),
      cell: (payment) => {
        const method = name(payment.methodNameAr, payment.methodNameEn);
        return (
          <>
            {method}
            {payment.reference && (
              <>
                {method && ' '}
                <Ltr>{`#${payment.reference}`}</Ltr>
              </>
            )}
            {payment.notes && (
              <div dir="auto" className="text-xs text-slate-500">
                {payment.notes}
              </div>
            )}
          </>
        );
      },
    },
    {
      id: 'amount',
      header: t('billing.amount'),
      end: true,
      cell: (payment) => (
        <span className={`whitespace-nowrap tabular-nums ${muted(payment) ? '' : 'font-semibold'}`}>
          {format.money(payment.amountPt)}
        </span>
      ),
    },
    {
      id: 'actions',
      header: t('common.actions'),
      end: true,
      cell: (payment) => (
        <span className="inline-flex gap-1">
          {!isReversal(payment) && (
            <IconButton
              label={t('billing.printReceipt')}
              row={payment.receiptNumber ?? ''}
              onClick={() => openReceiptPrint(payment)}
            >
              <Printer className="size-4" aria-hidden="true" />
            </IconButton>
          )}
          {!locked && canReverse(payment) && (
            <IconButton
              label={t('billing.reverse')}
              row={payment.receiptNumber ?? ''}
              onClick={() => setReversing(payment)}
            >
              <Undo2 className="size-4" aria-hidden="true" />
            </IconButton>
          )}
        </span>
      ),
    },
  ];

  return (
    <section ref={section} data-section="payments" className="flex flex-col gap-3">
      <div className="flex flex-wrap items-start justify-between gap-2">
        <p className="max-w-prose text-sm text-slate-600">{t('billing.paymentsHint')}</p>
        {!locked && (
          <Button
            icon={<Plus className="size-4" aria-hidden="true" />}
            disabled={!owes}
            onClick={() => setPaying(true)}
          >
            {t('billing.recordPayment')}
          </Button>
        )}
      </div>
      {payments.isPending ? (
        <div className="flex justify-center p-6">
          <Spinner className="size-6" />
        </div>
      ) : rows.length === 0 ? (
        <p className="rounded-lg border border-dashed border-slate-300 p-6 text-center text-slate-600">
          {t('billing.noPayments')}
        </p>
      ) : (
        <div className="overflow-x-auto rounded-lg border border-slate-200 bg-white">
          <DataTable
            label={t('billing.sections.payments')}
            columns={columns}
            rows={rows}
            rowKey={(payment) => payment.id}
            rowClass={(payment) => (muted(payment) ? 'text-slate-500' : '')}
            rowState={(payment) => (isReversal(payment) ? 'reversal' : payment.reversed ? 'reversed' : 'live')}
          />
        </div>
      )}
      {paying && <PaymentDialog patientId={patientId} onClose={() => setPaying(false)} />}
      {reversing && (
        <ReasonDialog
          title={t('billing.reverse')}
          intro={t('billing.reverseIntro', {
            receipt: reversing.receiptNumber ?? '',
            amount: format.money(reversing.amountPt),
          })}
          actionLabel={t('billing.reverse')}
          onAction={(reason) => reverse(reversing, reason)}
          onClose={() => setReversing(null)}
          whenOpenerGone={() => reversalRowOf(reversing)}
        />
      )}
    </section>
  );
}
