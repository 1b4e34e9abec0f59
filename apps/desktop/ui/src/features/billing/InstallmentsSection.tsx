// The patient's instalment schedules, one card each: its account, state,
// totals, the instalments and, on an active schedule of an unlocked tab, the
// cancel button behind a question.
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { useRefreshBilling } from '../../lib/cache/refresh_groups';
import { useToast } from '../../lib/toast/ToastProvider';
import { useFormat } from '../../shared/format/useFormat';
import { Badge } from '../../shared/ui/Badge';
import { Button } from '../../shared/ui/Button';
import { ConfirmDialog } from '../../shared/ui/ConfirmDialog';
import { Spinner } from '../../shared/ui/Spinner';
import { useVisits } from '../visits';
import { plansQuery } from '../../shared/plans/queries';
import { useBucketLabel } from './billing_labels';
import { type Installment, type InstallmentSchedule } from './billing_types';
import { installmentsQuery } from './queries';

export function useInstallments(patientId: string) {
  return useQuery(installmentsQuery(patientId));
}

function InstalmentStatus({ part, cancelled }: { part: Installment; cancelled: boolean }) {
  const { t } = useTranslation();
  const format = useFormat();
  if (part.state === 'paid') return <>{t('billing.fullyPaid')}</>;
  // What a cancelled schedule still lists is no longer due.
  if (cancelled) return <>{t('billing.cancelled')}</>;
  if (part.state === 'overdue') return <>{t('billing.overdue')}</>;
  if (part.state === 'partial') return <>{t('billing.remaining', { amount: format.money(part.amountPt - part.paidPt) })}</>;
  return <>{t('billing.upcoming')}</>;
}

export function InstallmentPlanCard({
  schedule,
  title,
  locked,
  onCancel,
}: {
  schedule: InstallmentSchedule;
  title: string;
  locked: boolean;
  onCancel: () => void;
}) {
  const { t } = useTranslation();
  const format = useFormat();
  const cancelled = schedule.status === 'cancelled';
  return (
    // A cancelled schedule is set apart by its badge and a muted card, not by
    // fading, which leaves its figures too faint to read.
    <li
      data-schedule={schedule.id}
      data-cancelled={cancelled || undefined}
      className={`flex flex-col gap-3 rounded-xl border border-slate-200 p-4 ${cancelled ? 'bg-slate-50 text-slate-600' : 'bg-white'}`}
    >
      <div className="flex flex-wrap items-center gap-2">
        <span className={`font-semibold ${cancelled ? 'text-slate-700' : 'text-slate-900'}`}>{title}</span>
        {cancelled ? (
          <Badge>{t('billing.cancelled')}</Badge>
        ) : (
          schedule.overduePt > 0 && <Badge tone="danger">{t('billing.overdueNotice', { amount: format.money(schedule.overduePt) })}</Badge>
        )}
        <span className="flex-1 text-sm tabular-nums text-slate-600">
          {t('billing.installmentTotalShort', { total: format.money(schedule.totalPt), paid: format.money(schedule.paidPt) })}
        </span>
        {!cancelled && !locked && (
          <Button variant="secondary" onClick={onCancel}>
            {t('billing.cancelInstallments')}
          </Button>
        )}
      </div>
      <div className="overflow-x-auto">
        <table className="w-full text-sm">
          <thead>
            <tr className="border-b border-slate-200 text-slate-500">
              <th className="p-2 text-start font-medium">#</th>
              <th className="p-2 text-start font-medium">{t('billing.dueDate')}</th>
              <th className="p-2 text-end font-medium">{t('billing.amount')}</th>
              <th className="p-2 text-end font-medium">{t('billing.paid')}</th>
              <th className="p-2 text-start font-medium">{t('common.status')}</th>
            </tr>
          </thead>
          <tbody>
            {schedule.installments.map((part) => (
              <tr
                key={part.id}
                data-installment={part.id}
                data-tinted={(part.state === 'overdue' && !cancelled) || undefined}
                className={`border-b border-slate-100 ${part.state === 'overdue' && !cancelled ? 'bg-red-50' : ''}`}
              >
                <td className="p-2 tabular-nums">{format.number(part.seq)}</td>
                <td className="p-2">{format.date(part.dueDate)}</td>
                <td className="p-2 text-end tabular-nums">{format.money(part.amountPt)}</td>
                <td className="p-2 text-end tabular-nums">{format.money(part.paidPt)}</td>
                <td className="p-2">
                  <InstalmentStatus part={part} cancelled={cancelled} />
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </li>
  );
}

export function InstallmentsSection({ patientId, locked }: { patientId: string; locked: boolean }) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const toast = useToast();
  const refresh = useRefreshBilling();
  const bucketLabel = useBucketLabel();
  const schedules = useInstallments(patientId);
  const visits = useVisits(patientId);
  const plans = useQuery(plansQuery(patientId));
  const [asking, setAsking] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const titleOf = (schedule: InstallmentSchedule) => {
    if (schedule.appliesTo === 'invoice') return t('billing.forInvoice', { number: schedule.invoiceNumber ?? '' });
    if (schedule.appliesTo === 'visit') {
      const visit = visits.data?.find((candidate) => candidate.id === schedule.visitId);
      return bucketLabel({ appliesTo: 'visit', visitDate: visit?.visitDate ?? null, planTitle: null });
    }
    const plan = plans.data?.find((candidate) => candidate.id === schedule.planId);
    return bucketLabel({ appliesTo: 'plan', visitDate: null, planTitle: plan?.title ?? null });
  };

  const cancel = async () => {
    if (asking === null) return;
    setBusy(true);
    try {
      await commands.installmentsCancel(asking);
      await refresh();
    } catch (failure) {
      toast(errorText(failure), 'error');
    } finally {
      setBusy(false);
      setAsking(null);
    }
  };

  const rows = schedules.data ?? [];
  return (
    <section data-section="installments" className="flex flex-col gap-3">
      <p className="text-sm text-slate-600">{t('billing.installmentsHint')}</p>
      {schedules.isPending ? (
        <Spinner className="size-6" />
      ) : schedules.isError ? null : rows.length === 0 ? (
        <p className="rounded-xl border border-dashed border-slate-300 p-6 text-center text-slate-500">{t('billing.noInstallments')}</p>
      ) : (
        <ul className="flex flex-col gap-3">
          {rows.map((schedule) => (
            <InstallmentPlanCard key={schedule.id} schedule={schedule} title={titleOf(schedule)} locked={locked} onCancel={() => setAsking(schedule.id)} />
          ))}
        </ul>
      )}
      <ConfirmDialog
        open={asking !== null}
        message={t('billing.cancelInstallmentsConfirm')}
        confirmLabel={t('billing.cancelInstallments')}
        danger
        busy={busy}
        onConfirm={() => void cancel()}
        onCancel={() => setAsking(null)}
      />
    </section>
  );
}
