// The billing card's numbering: this device's prefix for invoices and for
// receipts, changeable until the series gives its first number, with the
// number the next document will get.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useId, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { INPUT_CLASS } from '../../shared/forms/FieldFrame';
import { Button } from '../../shared/ui/Button';
import { Spinner } from '../../shared/ui/Spinner';
import { NUMBERING_KEY, normalizedPrefix, numberingQuery, type SeriesStatus } from './billing_settings_data';

// The prefix field is filled once, when the card first shows; reloads of the
// status leave what the user typed alone.
export function SeriesPrefixCard({ item }: { item: SeriesStatus }) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const notify = useToast();
  const queries = useQueryClient();
  const fieldId = useId();
  const [text, setText] = useState(item.prefix);
  const [busy, setBusy] = useState(false);
  const offerSave = item.canChangePrefix && normalizedPrefix(text) !== item.prefix;

  const save = async () => {
    setBusy(true);
    try {
      await commands.numberingSetPrefix(item.series, text);
      await queries.invalidateQueries({ queryKey: NUMBERING_KEY });
      notify(t('common.saved'), 'success');
    } catch (failure) {
      notify(errorText(failure), 'error');
    }
    setBusy(false);
  };

  return (
    <div className="flex flex-col gap-2 rounded-lg border border-slate-200 p-3" data-series={item.series}>
      <h4 className="text-sm font-semibold">{t(`billing.series.${item.series}`)}</h4>
      <div className="flex items-end gap-2">
        <div className="flex flex-col gap-1">
          <label htmlFor={fieldId} className="text-sm font-medium text-slate-700">
            {t('billing.prefix')}
          </label>
          <input
            autoComplete="off"
            id={fieldId}
            dir="ltr"
            maxLength={4}
            disabled={!item.canChangePrefix}
            value={text}
            onChange={(event) => setText(event.target.value)}
            className={`${INPUT_CLASS} w-24 uppercase`}
          />
        </div>
        {offerSave && (
          <Button busy={busy} disabled={busy} onClick={() => void save()}>
            {t('common.save')}
          </Button>
        )}
      </div>
      <p className="text-xs text-slate-500">
        {t('billing.nextNumber')}
        {': '}
        <span dir="ltr" className="tabular-nums">
          {item.nextNumber}
        </span>
        {!item.canChangePrefix && ` · ${t('billing.prefixLocked')}`}
      </p>
    </div>
  );
}

export function NumberingSection() {
  const { t } = useTranslation();
  const status = useQuery(numberingQuery());
  return (
    <section className="flex flex-col gap-3" data-section="numbering" aria-labelledby="numbering-title">
      <h3 id="numbering-title" className="font-semibold">
        {t('billing.numbering')}
      </h3>
      <p className="text-xs text-slate-500">{t('billing.numberingHint')}</p>
      {status.isPending ? (
        <Spinner className="size-5" />
      ) : (
        <div className="grid grid-cols-1 gap-3 sm:grid-cols-2">
          {(status.data ?? []).map((item) => (
            <SeriesPrefixCard key={item.series} item={item} />
          ))}
        </div>
      )}
    </section>
  );
}
