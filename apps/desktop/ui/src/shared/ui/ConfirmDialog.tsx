// Asking before an action that cannot be taken back: a title, the question,
// and a confirming button next to "Cancel". The caller runs the action.
import { useTranslation } from 'react-i18next';
import { useState, type ReactNode } from 'react';
import { Button } from './Button';
import { ModalDialog } from './ModalDialog';

export function ConfirmDialog({
  open,
  title,
  message,
  confirmLabel,
  danger = false,
  busy = false,
  onConfirm,
  onCancel,
  whenOpenerGone,
}: {
  open: boolean;
  title?: ReactNode;
  message: ReactNode;
  confirmLabel?: ReactNode;
  danger?: boolean;
  busy?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
  whenOpenerGone?: () => HTMLElement | null | undefined;
}) {
  const { t } = useTranslation();
  return (
    <ModalDialog
      open={open}
      title={title ?? t('common.confirm')}
      onClose={onCancel}
      busy={busy}
      whenOpenerGone={whenOpenerGone}
      footer={
        <>
          <Button variant="secondary" onClick={onCancel} disabled={busy}>
            {t('common.cancel')}
          </Button>
          <Button variant={danger ? 'danger' : 'primary'} onClick={onConfirm} disabled={busy} busy={busy}>
            {confirmLabel ?? t('common.confirm')}
          </Button>
        </>
      }
    >
      <div className="text-slate-700">{message}</div>
    </ModalDialog>
  );
}

// Asking before deleting: open while `question` is not null; the confirming
// button (Delete by default) waits while `onConfirm` runs, then the dialog
// closes; `whenOpenerGone` names the control that takes the focus once the
// deleted item's row (the opener) has left.
export function ConfirmDeleteDialog({
  question,
  confirmLabel,
  onConfirm,
  onClose,
  whenOpenerGone,
}: {
  question: ReactNode | null;
  confirmLabel?: ReactNode;
  onConfirm: () => Promise<void>;
  onClose: () => void;
  whenOpenerGone?: () => HTMLElement | null | undefined;
}) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  const confirm = async () => {
    setBusy(true);
    try {
      await onConfirm();
    } finally {
      setBusy(false);
      onClose();
    }
  };
  return (
    <ConfirmDialog
      open={question !== null}
      message={question}
      confirmLabel={confirmLabel ?? t('common.delete')}
      danger
      busy={busy}
      onConfirm={() => void confirm()}
      onCancel={onClose}
      whenOpenerGone={whenOpenerGone}
    />
  );
}
