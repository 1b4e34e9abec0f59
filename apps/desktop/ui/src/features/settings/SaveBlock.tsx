// The end of the clinic's settings forms: the failure of the last save and
// the Save button, which waits while the form is sent; a save that succeeds
// says so in a toast.
import { useState } from 'react';
import type { FieldValues, UseFormReturn } from 'react-hook-form';
import { useTranslation } from 'react-i18next';
import { useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { showRefusalOnField } from '../../shared/forms/refused_field';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';

// `send` stores the values; what it throws becomes the block's error text,
// but for a refusal naming a field of `form`, which shows under that field.
export function useSettingsSave<Values, Fields extends FieldValues = FieldValues>(
  send: (values: Values) => Promise<void>,
  form?: UseFormReturn<Fields, unknown, FieldValues>,
): {
  error: string | null;
  save: (values: Values) => Promise<void>;
} {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const notify = useToast();
  const [error, setError] = useState<string | null>(null);
  const save = async (values: Values) => {
    setError(null);
    try {
      await send(values);
      notify(t('common.saved'), 'success');
    } catch (failure) {
      if (!form || !showRefusalOnField(form, failure)) setError(errorText(failure));
    }
  };
  return { error, save };
}

export function SaveBlock({ error, busy }: { error: string | null; busy: boolean }) {
  const { t } = useTranslation();
  return (
    <>
      {error && <Callout tone="danger">{error}</Callout>}
      <div>
        <Button type="submit" busy={busy} disabled={busy}>
          {t('common.save')}
        </Button>
      </div>
    </>
  );
}
