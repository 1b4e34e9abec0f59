// One doctor's working hours: a line per day in the clinic's week order, the
// closed days badged and left as stored, copying one day to every open day.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { useFormContext } from 'react-hook-form';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useBilingualText, useErrorText, useLanguage } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { weekdayName, weekdayOrder } from '../../shared/format/calendar';
import { useFormat } from '../../shared/format/useFormat';
import { SchemaForm } from '../../shared/forms/SchemaForm';
import { weeklyHoursSchema } from '../../shared/forms/schemas/staff';
import { useSchemaForm } from '../../shared/forms/useSchemaForm';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { rowControlName } from '../../shared/ui/row_name';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { Spinner } from '../../shared/ui/Spinner';
import { IntervalListEditor } from './IntervalListEditor';
import { minutesOfRow, rowOfMinutes, type IntervalRow } from './intervals';
import { DialogFooter } from '../../shared/ui/DialogFooter';
import { FailureAlert } from './tab_parts';
import { weeklyHoursKey, weeklyHoursQuery } from '../../shared/staff/queries';
import { CALENDAR_KEY } from '../../shared/query_keys';
import type { Doctor, WorkInterval } from '../../shared/staff/types';
import { clinicSettingsQuery } from '../../shared/settings/queries';

const WEEKDAYS = [1, 2, 3, 4, 5, 6, 7];

interface ClinicSettings {
  settings?: { weekStart?: number; weekendDays?: number[] };
}

type Days = Record<string, IntervalRow[]>;

function daysOf(week: WorkInterval[]): Days {
  const days: Days = {};
  for (const weekday of WEEKDAYS) days[String(weekday)] = [];
  for (const interval of week) days[String(interval.weekday)]?.push(rowOfMinutes(interval));
  return days;
}

function CopyButton({ weekday, dayName, openDays }: { weekday: number; dayName: string; openDays: number[] }) {
  const { t } = useTranslation();
  const { getValues, setValue } = useFormContext();
  const copy = () => {
    const rows = (getValues(`days.${weekday}`) ?? []) as IntervalRow[];
    for (const other of openDays) {
      if (other !== weekday) setValue(`days.${other}`, rows.map((row) => ({ ...row })), { shouldDirty: true });
    }
  };
  return (
    <Button variant="ghost" title={t('staff.copyToAll')} aria-label={rowControlName(t('staff.copyToAll'), dayName)} onClick={copy}>
      <span className="max-lg:sr-only">{t('staff.copyToAll')}</span>
      <span aria-hidden className="lg:hidden">⧉</span>
    </Button>
  );
}

function WeekForm({ doctor, week, settings, onClose }: { doctor: Doctor; week: WorkInterval[]; settings: ClinicSettings; onClose: () => void }) {
  const { t } = useTranslation();
  const lang = useLanguage();
  const format = useFormat();
  const errorText = useErrorText();
  const notify = useToast();
  const client = useQueryClient();
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const form = useSchemaForm(weeklyHoursSchema, { days: daysOf(week) });
  const weekend = new Set(settings.settings?.weekendDays ?? []);
  const order = weekdayOrder(settings.settings?.weekStart ?? 6);
  const openDays = order.filter((weekday) => !weekend.has(weekday));

  const save = async (values: { days: Record<string, { start: string; end: string }[]> }) => {
    setBusy(true);
    setFailure(null);
    try {
      const intervals = WEEKDAYS.flatMap((weekday) => (values.days[String(weekday)] ?? []).map((row) => ({ weekday, ...minutesOfRow(row) })));
      await commands.scheduleSetWeekly(doctor.id, intervals);
      await Promise.all([client.invalidateQueries({ queryKey: weeklyHoursKey(doctor.id) }), client.invalidateQueries({ queryKey: CALENDAR_KEY })]);
      notify(t('common.saved'));
      onClose();
    } catch (error) {
      setFailure(errorText(error));
    } finally {
      setBusy(false);
    }
  };

  return (
    <>
      <SchemaForm form={form} onValid={save} id="week-form" className="flex flex-col gap-3">
        <p className="text-sm text-slate-600">{t('staff.hoursIntro')}</p>
        {order.map((weekday) => (
          <div key={weekday} className="rounded-lg border border-slate-200 p-3" data-weekday={weekday}>
            <div className="mb-2 flex items-center justify-between gap-2">
              <h3 className="font-medium">{weekdayName(weekday, lang, 'long')}</h3>
              {weekend.has(weekday) ? (
                <span className="rounded bg-slate-100 px-2 py-0.5 text-xs text-slate-700">{t('staff.clinicClosed')}</span>
              ) : (
                <CopyButton weekday={weekday} dayName={weekdayName(weekday, lang, 'long')} openDays={openDays} />
              )}
            </div>
            {!weekend.has(weekday) && <IntervalListEditor name={`days.${weekday}`} emptyText={t('staff.dayOff')} label={weekdayName(weekday, lang, 'long')} />}
          </div>
        ))}
        <p className="text-xs text-slate-500">
          {t('staff.hoursExample', { from: format.clock(600), to: format.clock(840), from2: format.clock(1020), to2: format.clock(1260) })}
        </p>
      </SchemaForm>
      <FailureAlert text={failure} />
      <div className="mt-6 flex justify-end gap-2">
        <DialogFooter formId="week-form" busy={busy} onCancel={onClose} />
      </div>
    </>
  );
}

export function WeeklyHoursDialog({ doctor, onClose }: { doctor: Doctor; onClose: () => void }) {
  const { t } = useTranslation();
  const name = useBilingualText();
  // Read afresh at every opening.
  const week = useQuery(weeklyHoursQuery(doctor.id));
  const settings = useQuery(clinicSettingsQuery());
  const errorText = useErrorText();
  const failure = week.error ?? settings.error;
  return (
    <ModalDialog open title={t('staff.hoursTitle', { name: name(doctor.nameAr, doctor.nameEn) })} onClose={onClose} widthClass="w-[min(40rem,calc(100vw-2rem))]">
      {week.data && settings.data ? (
        <WeekForm doctor={doctor} week={week.data} settings={settings.data} onClose={onClose} />
      ) : failure ? (
        <Callout tone="danger">{errorText(failure)}</Callout>
      ) : (
        <div className="flex justify-center py-8">
          <Spinner className="size-6" />
        </div>
      )}
    </ModalDialog>
  );
}
