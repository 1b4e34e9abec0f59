// Recording that the patient declined a plan item: the day (today in the
// clinic's time zone at first) and an optional reason. The item stays on the
// plan, out of its totals.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { z } from 'zod';
import { commands } from '../../lib/client/command_client';
import { useBilingualText, useErrorText } from '../../lib/i18n/hooks';
import { DateField } from '../../shared/forms/DateField';
import { TextField } from '../../shared/forms/fields';
import { SchemaForm } from '../../shared/forms/SchemaForm';
import { maxText, text } from '../../shared/forms/schemas/fragments';
import { useSchemaForm } from '../../shared/forms/useSchemaForm';
import { todayInZone } from '../../shared/format/calendar';
import { useFormatPrefs } from '../../shared/format/useFormat';
import { Callout } from '../../shared/ui/Callout';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { DialogFooter } from '../../shared/ui/DialogFooter';
import { isIsoDay } from './plan';
import type { PlanItem } from '../../shared/plans/types';

const declineSchema = z.object({ date: text(), reason: maxText(300) });
type Decline = z.output<typeof declineSchema>;

export function DeclineItemDialog({
  item,
  reload,
  onClose,
}: {
  item: Pick<PlanItem, 'id' | 'nameAr' | 'nameEn'>;
  // The refresh of the screen that opened the dialog.
  reload: () => Promise<void>;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const name = useBilingualText();
  const errorText = useErrorText();
  const prefs = useFormatPrefs();
  const form = useSchemaForm(declineSchema, { date: todayInZone(prefs.timeZone), reason: '' });
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const save = async (values: Decline) => {
    setError(null);
    const date = values.date.trim();
    if (!isIsoDay(date)) {
      setError(t('errors.invalid_date'));
      return;
    }
    setBusy(true);
    try {
      await commands.planItemDecline(item.id, { date, reason: values.reason === '' ? null : values.reason });
      await reload();
      onClose();
    } catch (failure) {
      setError(errorText(failure));
      setBusy(false);
    }
  };

  const formId = `decline-${item.id}`;
  return (
    <ModalDialog
      open
      title={t('plans.declineTitle')}
      onClose={onClose}
      busy={busy}
      footer={<DialogFooter formId={formId} busy={busy} onCancel={onClose} submitLabel={t('plans.decline')} />}
    >
      <SchemaForm form={form} onValid={(values) => save(values as Decline)} id={formId} className="flex flex-col gap-3">
        <p>{t('plans.declineIntro', { name: name(item.nameAr, item.nameEn) })}</p>
        <DateField name="date" label={t('plans.declineDate')} />
        <TextField name="reason" label={t('plans.declineReason')} hint={t('plans.declineReasonHint')} maxLength={300} />
        {error && <Callout tone="danger">{error}</Callout>}
      </SchemaForm>
    </ModalDialog>
  );
}
