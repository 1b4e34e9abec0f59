// Adding unbilled work to a draft: a visit invoice offers its own visit's
// work only, a plan invoice the work of every visit.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useBilingualText, useErrorText } from '../../lib/i18n/hooks';
import { useRefreshBilling } from '../../lib/cache/refresh_groups';
import { useToast } from '../../lib/toast/ToastProvider';
import { useFormat } from '../../shared/format/useFormat';
import { Callout } from '../../shared/ui/Callout';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { DialogFooter } from '../../shared/ui/DialogFooter';
import { Spinner } from '../../shared/ui/Spinner';
import type { Invoice } from './billing_types';
import { useUnbilled } from './UnbilledWorkSection';

export function AddWorkDialog({ invoice, onClose }: { invoice: Invoice; onClose: () => void }) {
  const { t } = useTranslation();
  const format = useFormat();
  const name = useBilingualText();
  const errorText = useErrorText();
  const refresh = useRefreshBilling();
  const toast = useToast();
  const unbilled = useUnbilled(invoice.patientId);
  const [ticked, setTicked] = useState<Set<string>>(new Set());
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const offered = (unbilled.data ?? []).filter((item) => invoice.appliesTo === 'plan' || item.visitId === invoice.visitId);

  const add = async () => {
    setBusy(true);
    setFailure(null);
    try {
      await commands.invoiceAddWork(
        invoice.id,
        offered.filter((item) => ticked.has(item.performedId)).map((item) => item.performedId),
      );
      await refresh();
      toast(t('billing.workAdded'), 'success');
      onClose();
    } catch (error) {
      setFailure(errorText(error));
      setBusy(false);
    }
  };

  return (
    <ModalDialog
      open
      title={t('billing.addWorkTitle')}
      onClose={onClose}
      busy={busy}
      widthClass="w-[min(32rem,calc(100vw-2rem))]"
      footer={<DialogFooter busy={busy} onCancel={onClose} onSubmit={() => void add()} submitLabel={t('billing.addSelected')} submitDisabled={ticked.size === 0} />}
    >
      <div className="flex flex-col gap-3">
        <p className="text-sm text-slate-600">{invoice.appliesTo === 'plan' ? t('billing.addWorkPlanHint') : t('billing.addWorkVisitHint')}</p>
        {unbilled.isPending ? (
          <Spinner className="size-6" />
        ) : offered.length === 0 ? (
          <p className="rounded-xl border border-dashed border-slate-300 p-4 text-center text-slate-500">{t('billing.addWorkNone')}</p>
        ) : (
          <ul className="flex flex-col">
            {offered.map((item) => (
              <li key={item.performedId} className="border-b border-slate-100 py-2 last:border-0">
                <label className="flex items-start gap-3 text-sm">
                  <input
                    type="checkbox"
                    className="mt-1"
                    checked={ticked.has(item.performedId)}
                    onChange={() =>
                      setTicked((now) => {
                        const next = new Set(now);
                        if (next.has(item.performedId)) next.delete(item.performedId);
                        else next.add(item.performedId);
                        return next;
                      })
                    }
                  />
                  <span className="flex-1">
                    <span className="font-medium">{name(item.nameAr, item.nameEn)}</span>
                    <span className="block text-slate-500">
                      {t('billing.bucketVisit', { date: item.visitDate ? format.date(item.visitDate) : '—' })} · {format.number(item.qty)} × {format.money(item.unitPricePt)}
                    </span>
                  </span>
                  <span className="tabular-nums">{format.money(item.lineTotalPt)}</span>
                </label>
              </li>
            ))}
          </ul>
        )}
        {failure && <Callout tone="danger">{failure}</Callout>}
      </div>
    </ModalDialog>
  );
}
