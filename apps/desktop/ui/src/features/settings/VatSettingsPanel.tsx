// The VAT panel of the billing card: VAT on or off and its rate in percent,
// saved over the cached settings so the clinic card's values stay as stored.
import { useQueryClient } from '@tanstack/react-query';
import { useId, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { INPUT_CLASS } from '../../shared/forms/FieldFrame';
import { basisPointsToInput, parsePercent } from '../../shared/format/percent';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { SETTINGS_KEY, type OrgSettings, type SettingsAnswer } from '../../shared/settings/settings_data';

export function VatSettingsPanel({ settings }: { settings: OrgSettings }) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const notify = useToast();
  const queries = useQueryClient();
  const checkboxId = useId();
  const rateId = useId();
  const [enabledEdit, setEnabledEdit] = useState<boolean | null>(null);
  const [rateEdit, setRateEdit] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  // A rate that does not read is the rate field's own message.
  const [rateError, setRateError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const enabled = enabledEdit ?? settings.vatEnabled;
  const rate = rateEdit ?? basisPointsToInput(settings.vatRateBp);

  const save = async () => {
    setError(null);
    setRateError(null);
    const basisPoints = parsePercent(rate);
    if (basisPoints === null || (enabled && basisPoints === 0)) {
      setRateError(t('errors.invalid_vat_rate'));
      return;
    }
    const current = queries.getQueryData<SettingsAnswer>(SETTINGS_KEY)?.settings ?? settings;
    setBusy(true);
    try {
      const saved = await commands.settingsSave<OrgSettings>({
        ...current,
        vatEnabled: enabled,
        vatRateBp: basisPoints,
      });
      queries.setQueryData<SettingsAnswer>(SETTINGS_KEY, (old) => (old ? { ...old, settings: saved } : old));
      setEnabledEdit(null);
      setRateEdit(null);
      notify(t('common.saved'), 'success');
    } catch (failure) {
      setError(errorText(failure));
    }
    setBusy(false);
  };

  return (
    <div className="flex flex-col gap-3" data-panel="vat">
      <h3 className="font-semibold">{t('billing.vat')}</h3>
      <label htmlFor={checkboxId} className="inline-flex items-center gap-2 text-sm">
        <input
          id={checkboxId}
          type="checkbox"
          className="size-4"
          checked={enabled}
          onChange={(event) => setEnabledEdit(event.target.checked)}
        />
        {t('billing.vatEnabled')}
      </label>
      <div className="flex flex-col gap-1">
        <label htmlFor={rateId} className="text-sm font-medium text-slate-700">
          {t('billing.vatRate')}
        </label>
        <div className="flex items-center gap-2">
          <input
            autoComplete="off"
            id={rateId}
            dir="ltr"
            inputMode="decimal"
            disabled={!enabled}
            value={rate}
            aria-invalid={rateError !== null || undefined}
            aria-describedby={`${rateId}-note`}
            onChange={(event) => {
              setRateEdit(event.target.value);
              setRateError(null);
            }}
            className={`${INPUT_CLASS} w-28`}
          />
          <span aria-hidden="true">%</span>
        </div>
        <p id={`${rateId}-note`} className={`text-xs ${rateError ? 'text-red-700' : 'text-slate-500'}`}>
          {rateError ?? t('billing.vatHint')}
        </p>
      </div>
      {error && <Callout tone="danger">{error}</Callout>}
      <div>
        <Button busy={busy} disabled={busy} onClick={() => void save()}>
          {t('common.save')}
        </Button>
      </div>
    </div>
  );
}
