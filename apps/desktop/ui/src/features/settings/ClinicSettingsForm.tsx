// The clinic settings card: the shared preference fields, then currency,
// digits, language, auto-lock and the calendar. It never changes the VAT
// values, which belong to the billing card's panel.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { useWatch } from 'react-hook-form';
import { useTranslation } from 'react-i18next';
import { BOOTSTRAP_KEY } from '../../lib/session/bootstrap';
import { commands } from '../../lib/client/command_client';
import { INPUT_CLASS } from '../../shared/forms/FieldFrame';
import { NumberField, SelectField } from '../../shared/forms/fields';
import { SchemaForm } from '../../shared/forms/SchemaForm';
import { clinicSettingsSchema, SLOT_MINUTES } from '../../shared/forms/schemas/admin';
import { useSchemaForm } from '../../shared/forms/useSchemaForm';
import { formatDateTime, formatMinuteOfDay } from '../../shared/format/datetime';
import { formatMoney } from '../../shared/format/money';
import { formatPlain } from '../../lib/format/numbers';
import { isTimeZone } from '../../shared/format/zones';
import { useFormatPrefs } from '../../shared/format/useFormat';
import { SaveBlock, useSettingsSave } from './SaveBlock';
import { PreferenceFields } from '../../shared/forms/PreferenceFields';
import { SETTINGS_KEY, type OrgSettings, type SettingsAnswer } from '../../shared/settings/settings_data';

const HOURS = Array.from({ length: 24 }, (_, hour) => hour * 60);

function Previews() {
  const { t } = useTranslation();
  const prefs = useFormatPrefs();
  const zone = useWatch({ name: 'timezone' }) as string;
  const digits = useWatch({ name: 'digits' }) as 'latn' | 'arab';
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 30_000);
    return () => clearInterval(timer);
  }, []);
  const shown = { ...prefs, digits, timeZone: isTimeZone(zone) ? zone : 'UTC' };
  return (
    <>
      <p className="text-sm text-slate-600">
        {t('settings.timezonePreview', { time: formatDateTime(now, shown, { timeStyle: 'short' }) })}
      </p>
      <p className="text-sm text-slate-600" data-digits-preview="">
        {t('settings.digitsPreview', { sample: formatMoney(123_450, shown) })}
      </p>
    </>
  );
}

export function ClinicSettingsForm({ settings }: { settings: OrgSettings }) {
  const { t } = useTranslation();
  const prefs = useFormatPrefs();
  const queries = useQueryClient();
  const form = useSchemaForm(clinicSettingsSchema, settings);
  const clock = (minute: number) => formatMinuteOfDay(minute, prefs);

  const { error, save } = useSettingsSave(async (values: OrgSettings) => {
    const cached = queries.getQueryData<SettingsAnswer>(SETTINGS_KEY)?.settings ?? settings;
    const saved = await commands.settingsSave<OrgSettings>({
      ...values,
      vatEnabled: cached.vatEnabled,
      vatRateBp: cached.vatRateBp,
    });
    form.reset(saved);
    queries.setQueryData<SettingsAnswer>(SETTINGS_KEY, (old) => (old ? { ...old, settings: saved } : old));
    await queries.invalidateQueries({ queryKey: BOOTSTRAP_KEY });
  });

  return (
    <section className="rounded-xl border border-slate-200 bg-white p-5" aria-labelledby="clinic-settings-title">
      <h2 id="clinic-settings-title" className="mb-4 text-lg font-semibold">
        {t('settings.clinicTitle')}
      </h2>
      <SchemaForm form={form} onValid={(values) => void save(values as OrgSettings)} className="flex flex-col gap-4">
        <div className="grid gap-4 md:grid-cols-2">
          <PreferenceFields />
          <div className="flex flex-col gap-4">
            <Previews />
            <label className="flex flex-col gap-1 text-sm font-medium text-slate-700">
              {t('settings.currency')}
              {/* The one currency: shown, never changed; the form keeps the stored value. */}
              <select disabled value="EGP" className={INPUT_CLASS}>
                <option value="EGP">{t('settings.currencyEgp')}</option>
              </select>
            </label>
            <SelectField
              name="digits"
              label={t('settings.digits')}
              options={[
                { value: 'latn', label: t('settings.digitsLatn') },
                { value: 'arab', label: t('settings.digitsArab') },
              ]}
            />
            <SelectField
              name="defaultLanguage"
              label={t('settings.defaultLanguage')}
              options={[
                { value: 'ar', label: t('lang.ar') },
                { value: 'en', label: t('lang.en') },
              ]}
            />
            <NumberField
              name="autoLockMinutes"
              label={t('settings.autoLock')}
              hint={t('settings.autoLockHint', { min: formatPlain(1, prefs), max: formatPlain(240, prefs) })}
            />
          </div>
        </div>
        <h3 className="font-semibold">{t('settings.calendarTitle')}</h3>
        <div className="grid gap-4 md:grid-cols-2">
          <SelectField
            name="slotMinutes"
            numeric
            label={t('settings.slot')}
            options={SLOT_MINUTES.map((n) => ({ value: n, label: t('staff.minutes', { n }) }))}
          />
          <NumberField name="defaultDurationMin" label={t('settings.defaultDuration')} />
          <SelectField
            name="calendarStartMin"
            numeric
            label={t('settings.calendarStart')}
            options={HOURS.map((m) => ({ value: m, label: clock(m) }))}
          />
          <SelectField
            name="calendarEndMin"
            numeric
            label={t('settings.calendarEnd')}
            hint={t('settings.calendarHint')}
            options={HOURS.map((m) => m + 60).map((m) => ({
              value: m,
              label: m === 1440 ? t('settings.midnight') : clock(m),
            }))}
          />
        </div>
        <SaveBlock error={error} busy={form.formState.isSubmitting} />
      </SchemaForm>
    </section>
  );
}
