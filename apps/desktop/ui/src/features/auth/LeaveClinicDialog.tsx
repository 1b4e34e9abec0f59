// Leaving the clinic: the device leaves its marker, then the program
// restarts and sets the clinic's data aside before it opens anything.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useBootstrap } from '../../app/bootstrap';
import { commands } from '../../app/client/command_client';
import { useBilingualText, useErrorText } from '../../app/i18n/hooks';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { ModalDialog } from '../../shared/ui/ModalDialog';

export function LeaveClinicDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const { t } = useTranslation();
  const { data } = useBootstrap();
  const bilingual = useBilingualText();
  const errorText = useErrorText();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const clinic = data ? bilingual(data.orgNameAr, data.orgNameEn) : '';

  const close = () => {
    setError(null);
    onClose();
  };

  const confirm = async () => {
    setBusy(true);
    setError(null);
    try {
      await commands.signOutClinic();
      // Ends this process and starts the program again; no answer comes back.
      await commands.appRestart();
    } catch (failure) {
      setError(errorText(failure));
      setBusy(false);
    }
  };

  return (
    <ModalDialog
      open={open}
      busy={busy}
      onClose={close}
      title={t('auth.leaveClinicTitle')}
      footer={
        <>
          <Button variant="secondary" disabled={busy} onClick={close}>
            {t('common.cancel')}
          </Button>
          <Button variant="danger" busy={busy} disabled={busy} onClick={() => void confirm()}>
            {t('auth.leaveClinicConfirm')}
          </Button>
        </>
      }
    >
      <p className="text-slate-700">{t('auth.leaveClinicBody', { clinic })}</p>
      <p className="mt-3 text-sm text-slate-500">{t('auth.leaveClinicKept')}</p>
      {error && (
        <div className="mt-4">
          <Callout tone="danger">{error}</Callout>
        </div>
      )}
    </ModalDialog>
  );
}
