// Asks for a reason of 1 to 300 characters and runs an action with it; the
// dialog closes when the action succeeds and shows its failure inside itself.
// A blocked dialog shows only its extra content and Cancel.
import { useId, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useErrorText } from '../../lib/i18n/hooks';
import { messageText } from '../../lib/i18n/limit_message';
import { INPUT_CLASS } from '../../shared/forms/FieldFrame';
import { Callout } from '../../shared/ui/Callout';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { DialogFooter } from '../../shared/ui/DialogFooter';
import { checkReason } from './billing_forms';

export function ReasonDialog({
  title,
  intro,
  actionLabel,
  dismissLabel,
  extra,
  blocked = false,
  onAction,
  onClose,
  whenOpenerGone,
}: {
  title: ReactNode;
  intro?: ReactNode;
  actionLabel: ReactNode;
  // The dismiss button's words when "Cancel" would read as the action.
  dismissLabel?: ReactNode;
  extra?: ReactNode;
  blocked?: boolean;
  onAction: (reason: string) => Promise<void>;
  onClose: () => void;
  // The control that takes the focus when the action took its opener away.
  whenOpenerGone?: () => HTMLElement | null | undefined;
}) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const id = useId();
  const [typed, setTyped] = useState('');
  const [fieldError, setFieldError] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const submit = async () => {
    const checked = checkReason(typed);
    if ('error' in checked) {
      setFieldError(checked.error);
      return;
    }
    setFieldError(null);
    setFailure(null);
    setBusy(true);
    try {
      await onAction(checked.reason);
      onClose();
    } catch (error) {
      setFailure(errorText(error));
      setBusy(false);
    }
  };

  const formId = `${id}-form`;
  return (
    <ModalDialog
      open
      title={title}
      onClose={onClose}
      busy={busy}
      whenOpenerGone={whenOpenerGone}
      footer={
        <DialogFooter
          formId={formId}
          busy={busy}
          danger
          noSubmit={blocked}
          onCancel={onClose}
          submitLabel={actionLabel}
          cancelLabel={dismissLabel}
        />
      }
    >
      <form
        autoComplete="off"
        id={formId}
        noValidate
        className="flex flex-col gap-3"
        onSubmit={(event) => {
          event.preventDefault();
          void submit();
        }}
      >
        {!blocked && intro && <p className="text-slate-700">{intro}</p>}
        {extra}
        {!blocked && (
          <div className="flex flex-col gap-1">
            <label htmlFor={`${id}-reason`} className="text-sm font-medium text-slate-700">
              {t('billing.reason')}
            </label>
            <textarea
              autoComplete="off"
              id={`${id}-reason`}
              autoFocus
              rows={3}
              value={typed}
              aria-invalid={fieldError !== null}
              aria-describedby={fieldError ? `${id}-error` : undefined}
              onChange={(event) => setTyped(event.target.value)}
              className={INPUT_CLASS}
            />
            {fieldError && (
              <p id={`${id}-error`} className="text-xs text-red-700" data-field-error="reason">
                {messageText(t, fieldError)}
              </p>
            )}
          </div>
        )}
        {failure && <Callout tone="danger">{failure}</Callout>}
      </form>
    </ModalDialog>
  );
}
