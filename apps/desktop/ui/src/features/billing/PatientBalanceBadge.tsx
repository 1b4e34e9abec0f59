// What a patient still owes, beside their name: shown only while something
// remains to be paid; an overdue amount alone shows nothing.
import { useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { useFormat } from '../../shared/format/useFormat';
import { patientBalanceQuery } from './queries';

export function PatientBalanceBadge({ patientId }: { patientId: string }) {
  const { t } = useTranslation();
  const format = useFormat();
  const balance = useQuery(patientBalanceQuery(patientId));
  const figures = balance.data;
  if (!figures || figures.remainingPt <= 0) return null;
  const overdue =
    figures.overduePt > 0 ? t('billing.overdueTitle', { amount: format.money(figures.overduePt) }) : undefined;
  return (
    <span
      data-badge="balance"
      title={overdue}
      className="inline-flex items-center rounded-full bg-amber-100 px-2 py-0.5 text-xs font-medium tabular-nums text-amber-900"
    >
      {t('billing.unpaid', { amount: format.money(figures.remainingPt) })}
    </span>
  );
}
