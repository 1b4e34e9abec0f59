// A confirmation asked before a destructive action: "Confirm", the message,
// Cancel and a danger button (Delete unless another label is given). The
// answer is true for the danger button only; Cancel, Escape and closing give false.
import { useCallback, useRef, useState, type JSX } from 'react';
import { useTranslation } from 'react-i18next';
import { Button } from './Button';
import { ModalDialog } from './ModalDialog';

interface Asking {
  message: string;
  label?: string;
}

export function useConfirmDialog(): { confirm: (message: string, label?: string) => Promise<boolean>; dialog: JSX.Element } {
  const { t } = useTranslation();
  const [asking, setAsking] = useState<Asking | null>(null);
  const settle = useRef<((answer: boolean) => void) | null>(null);
  const confirm = useCallback((message: string, label?: string) => {
    settle.current?.(false);
    setAsking({ message, label });
    return new Promise<boolean>((resolve) => {
      settle.current = resolve;
    });
  }, []);
  const answer = (value: boolean) => {
    settle.current?.(value);
    settle.current = null;
    setAsking(null);
  };
  const dialog = (
    <ModalDialog
      open={asking !== null}
      title={t('common.confirm')}
      onClose={() => answer(false)}
      footer={
        <>
          <Button variant="secondary" onClick={() => answer(false)}>
            {t('common.cancel')}
          </Button>
          <Button variant="danger" onClick={() => answer(true)}>
            {asking?.label ?? t('common.delete')}
          </Button>
        </>
      }
    >
      <p className="text-slate-700">{asking?.message}</p>
    </ModalDialog>
  );
  return { confirm, dialog };
}
