// Cancel and the dialog's own action, for a ModalDialog footer. The action
// sends the form with the id `formId`, or runs `onSubmit` when the dialog has
// no form; both buttons wait while `busy` (Cancel stays usable with
// `cancelWhileBusy`), `submitDisabled` holds the action back for a reason of
// the dialog's own, and `noSubmit` leaves Cancel alone. The action is marked
// data-dialog-action, for the focus to come back to it.
import { useTranslation } from 'react-i18next';
import type { ReactNode } from 'react';
import { Button } from './Button';

export function DialogFooter({
  busy = false,
  onCancel,
  submitLabel,
  cancelLabel,
  formId,
  onSubmit,
  danger = false,
  submitDisabled = false,
  cancelWhileBusy = false,
  noSubmit = false,
}: {
  busy?: boolean;
  onCancel: () => void;
  submitLabel?: ReactNode;
  // The dismiss button's own words, where "Cancel" would read as the action.
  cancelLabel?: ReactNode;
  formId?: string;
  onSubmit?: () => void;
  danger?: boolean;
  submitDisabled?: boolean;
  cancelWhileBusy?: boolean;
  noSubmit?: boolean;
}) {
  const { t } = useTranslation();
  return (
    <>
      <Button variant="secondary" onClick={onCancel} disabled={busy && !cancelWhileBusy}>
        {cancelLabel ?? t('common.cancel')}
      </Button>
      {!noSubmit && (
        <Button
          type={formId === undefined ? 'button' : 'submit'}
          form={formId}
          onClick={onSubmit}
          variant={danger ? 'danger' : 'primary'}
          busy={busy}
          disabled={busy || submitDisabled}
          data-dialog-action
        >
          {submitLabel ?? t('common.save')}
        </Button>
      )}
    </>
  );
}
