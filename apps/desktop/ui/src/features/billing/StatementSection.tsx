// The account statement: two optional clinic days, the statement table with
// the balance brought forward and the closing totals, and its printing.
import { useQuery } from '@tanstack/react-query';
import { useEffect } from 'react';
import { FormProvider, useForm, type UseFormReturn } from 'react-hook-form';
import { useTranslation } from 'react-i18next';
import { useBilingualText } from '../../lib/i18n/hooks';
import { isCalendarDay } from '../../shared/format/calendar';
import { useFormat } from '../../shared/format/useFormat';
import { DateField } from '../../shared/forms/DateField';
import { Button } from '../../shared/ui/Button';
import { Spinner } from '../../shared/ui/Spinner';
import { openStatementPrint } from '../print';
import { useBucketLabel } from './billing_labels';
import type { StatementLine } from './billing_types';
import { statementQuery } from './queries';

interface Bounds {
  from: string;
  to: string;
}

// A bound field is fine when empty or a real calendar day.
export function boundIsValid(text: string): boolean {
  return text === '' || isCalendarDay(text);
}

// The opening row shows whenever From is set or something was brought forward.
export function showsOpeningRow(from: string, openingPt: number): boolean {
  return from !== '' || openingPt !== 0;
}

// Marks a bound that is neither empty nor a real day, as the date field shows errors.
function useBoundMarks(form: UseFormReturn<Bounds>, from: string, to: string) {
  useEffect(() => {
    for (const [name, value] of [['from', from], ['to', to]] as const) {
      if (boundIsValid(value)) form.clearErrors(name);
      else form.setError(name, { message: 'errors.invalid_date' });
    }
  }, [form, from, to]);
}

function Entry({ line }: { line: StatementLine }) {
  const { t } = useTranslation();
  const name = useBilingualText();
  const method = line.methodNameAr || line.methodNameEn ? name(line.methodNameAr, line.methodNameEn) : '';
  const under = [method + (line.reference ? ` #${line.reference}` : ''), line.note ?? ''].filter((part) => part !== '').join(' · ');
  return (
    <>
      <div>
        {t(`billing.kinds.${line.kind}`)} {line.number && <span dir="ltr">{line.number}</span>}
      </div>
      {under && <div className="text-xs text-slate-500">{under}</div>}
    </>
  );
}

export function StatementSection({ patientId }: { patientId: string }) {
  const { t } = useTranslation();
  const format = useFormat();
  const label = useBucketLabel();
  const form = useForm<Bounds>({ defaultValues: { from: '', to: '' } });
  const from = form.watch('from') ?? '';
  const to = form.watch('to') ?? '';
  useBoundMarks(form, from, to);
  const valid = boundIsValid(from) && boundIsValid(to);
  const statement = useQuery({ ...statementQuery(patientId, from, to), enabled: valid });
  const data = valid ? statement.data : undefined;
  const money = (piastres: number) => (piastres === 0 ? '—' : format.money(piastres));

  return (
    <section data-section="statement" className="flex flex-col gap-4">
      <div className="flex flex-wrap items-end gap-3">
        <FormProvider {...form}>
          <div className="w-44">
            <DateField name="from" label={t('billing.from')} />
          </div>
          <div className="w-44">
            <DateField name="to" label={t('billing.to')} />
          </div>
        </FormProvider>
        {(from !== '' || to !== '') && (
          <Button
            variant="ghost"
            onClick={() => form.reset({ from: '', to: '' })}
          >
            {t('billing.clearDates')}
          </Button>
        )}
        <span className="flex-1" />
        <Button variant="secondary" disabled={!data} onClick={() => data && openStatementPrint({ patientId, from: data.from, to: data.to })}>
          {t('billing.printStatement')}
        </Button>
      </div>
      {!valid ? null : statement.isPending ? (
        <Spinner className="size-6" />
      ) : !data ? null : (
        <div className="overflow-x-auto">
          <table data-statement className="w-full text-sm">
            <thead>
              <tr className="border-b border-slate-200 text-slate-500">
                <th className="p-2 text-start font-medium">{t('billing.date')}</th>
                <th className="p-2 text-start font-medium">{t('billing.entry')}</th>
                <th className="p-2 text-start font-medium">{t('billing.appliesTo')}</th>
                <th className="p-2 text-end font-medium">{t('billing.charge')}</th>
                <th className="p-2 text-end font-medium">{t('billing.paid')}</th>
                <th className="p-2 text-end font-medium">{t('billing.balance')}</th>
              </tr>
            </thead>
            <tbody>
              {showsOpeningRow(from, data.openingPt) && (
                <tr data-statement-row="opening" className="border-b border-slate-100">
                  <td colSpan={5} className="p-2 text-slate-700">
                    {t('billing.openingBalance')}
                  </td>
                  <td className="p-2 text-end tabular-nums">{format.money(data.openingPt)}</td>
                </tr>
              )}
              {data.lines.length === 0 && (
                <tr>
                  <td colSpan={6} className="p-4 text-center text-slate-500">
                    {t('billing.statementEmpty')}
                  </td>
                </tr>
              )}
              {data.lines.map((line, index) => {
                const muted = line.kind === 'invoice_void' || line.kind === 'payment_reversal';
                return (
                  <tr key={index} data-statement-row={line.kind} data-muted={muted || undefined} className={`border-b border-slate-100 ${muted ? 'text-slate-500' : ''}`}>
                    <td className="p-2">{format.date(line.date)}</td>
                    <td className="p-2">
                      <Entry line={line} />
                    </td>
                    <td className="p-2">{label(line)}</td>
                    <td className="p-2 text-end tabular-nums">{money(line.chargePt)}</td>
                    <td className="p-2 text-end tabular-nums">{money(line.paymentPt)}</td>
                    <td className="p-2 text-end tabular-nums" data-balance>
                      {format.money(line.balancePt)}
                    </td>
                  </tr>
                );
              })}
              <tr data-statement-row="closing" className="font-medium">
                <td colSpan={3} className="p-2">
                  {t('billing.closingBalance')}
                </td>
                <td className="p-2 text-end tabular-nums">{format.money(data.totalChargedPt)}</td>
                <td className="p-2 text-end tabular-nums">{format.money(data.totalPaidPt)}</td>
                <td className="p-2 text-end tabular-nums">
                  {data.closingPt === 0 ? t('billing.fullyPaid') : t('billing.remaining', { amount: format.money(data.closingPt) })}
                </td>
              </tr>
            </tbody>
          </table>
        </div>
      )}
    </section>
  );
}
