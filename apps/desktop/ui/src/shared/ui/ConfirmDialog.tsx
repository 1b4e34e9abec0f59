// The confirmation dialog: a question, "Cancel" and a confirming button
// (Delete by default). The confirming button waits while the action runs.
import { useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Button } from './Button';
import { ModalDialog } from './ModalDialog';

export function ConfirmDialog({
  question,
  confirmLabel,
  onConfirm,
  onClose,
}: {
  // Null while nothing is asked.
  question: ReactNode | null;
  confirmLabel?: ReactNode;
  onConfirm: () => Promise<void>;
  onClose: () => void;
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
    <ModalDialog
      open={question !== null}
      title={t('common.confirm')}
      onClose={onClose}
      busy={busy}
      footer={
        <>
          <Button variant="secondary" onClick={onClose} disabled={busy}>
            {t('common.cancel')}
          </Button>
          <Button variant="danger" onClick={() => void confirm()} disabled={busy} busy={busy}>
            {confirmLabel ?? t('common.delete')}
          </Button>
        </>
      }
    >
      <p className="text-slate-700">{question}</p>
    </ModalDialog>
  );
}
