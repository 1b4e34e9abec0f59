// A new recovery code, shown once in a dialog that opens with it: the framed
// block is all that prints, "Save as file" writes the recovery sheet of the
// code, and the dialog closes only once the owner ticks that the code is
// kept. Leaving the screen while it is open asks first.
import { Download, Printer } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useBootstrap } from '../../lib/session/bootstrap';
import { useBilingualText, useErrorText } from '../../lib/i18n/hooks';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { LeaveGuard } from '../../shared/forms/UnsavedChangesGuard';
import { ModalDialog } from '../../shared/ui/ModalDialog';

export function NewCodeDialog({
  code,
  onClose,
  whenOpenerGone,
}: {
  code: string | null;
  onClose: () => void;
  whenOpenerGone?: () => HTMLElement | null | undefined;
}) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const bilingual = useBilingualText();
  const { data: clinicData } = useBootstrap();
  const clinic = clinicData ? bilingual(clinicData.orgNameAr, clinicData.orgNameEn) : '';
  const [kept, setKept] = useState(false);
  const [savedPath, setSavedPath] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const open = code !== null;

  const close = () => {
    if (!kept) return;
    setKept(false);
    setSavedPath(null);
    setError(null);
    onClose();
  };
  const save = async () => {
    if (code === null) return;
    setError(null);
    setSaving(true);
    try {
      // The dialog's title and proposed name are in the interface language.
      const path = await commands.recoveryCodeSave<string | null>(
        code,
        t('security.newCodeSaveTitle'),
        clinic ? t('security.newCodeFileName', { clinic }) : t('security.newCodeFileNameBare'),
      );
      if (typeof path === 'string') setSavedPath(path);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setSaving(false);
    }
  };

  return (
    <>
      <ModalDialog
        open={open}
        title={t('security.newCodeTitle')}
        onClose={close}
        // Escape does not close it before the code is kept.
        busy={!kept}
        widthClass="w-[min(44rem,calc(100vw-2rem))]"
        whenOpenerGone={whenOpenerGone}
        footer={
          <Button onClick={close} disabled={!kept} data-no-print="">
            {t('common.close')}
          </Button>
        }
      >
        {code !== null && (
          <div className="flex flex-col gap-4" data-testid="new-code-panel">
            <div data-print-area="" data-testid="new-code" className="rounded-xl border-2 border-slate-900 bg-white p-5">
              <h3 className="mb-3 text-base font-semibold text-slate-900">{t('security.newCodeTitle')}</h3>
              <ol dir="ltr" className="grid grid-cols-3 gap-2 min-[40rem]:grid-cols-6" aria-label={t('security.newCodeTitle')}>
                {code.split('-').map((group, index) => (
                  <li key={index} className="flex justify-center rounded-lg border border-slate-300 px-2 py-3">
                    <span className="font-mono text-2xl font-semibold tracking-[0.2em] text-slate-900">{group}</span>
                  </li>
                ))}
              </ol>
              <p className="mt-4 text-sm text-slate-700">{t('security.newCodeWarn')}</p>
            </div>
            <div data-no-print="" className="flex flex-wrap gap-2">
              <Button variant="secondary" icon={<Printer aria-hidden="true" className="size-4" />} onClick={() => window.print()}>
                {t('recovery.print')}
              </Button>
              <Button variant="secondary" icon={<Download aria-hidden="true" className="size-4" />} busy={saving} onClick={() => void save()}>
                {t('recovery.save')}
              </Button>
            </div>
            {savedPath !== null && (
              <div data-no-print="">
                <Callout tone="success">{t('recovery.savedTo', { path: savedPath })}</Callout>
              </div>
            )}
            {error !== null && (
              <div data-no-print="">
                <Callout tone="danger">{error}</Callout>
              </div>
            )}
            <div data-no-print="" className="flex flex-col gap-1">
              <label className="inline-flex items-center gap-2 text-slate-800">
                <input type="checkbox" className="size-4" checked={kept} onChange={(event) => setKept(event.target.checked)} />
                {t('security.newCodeAck')}
              </label>
              {!kept && <p className="text-sm text-slate-600">{t('security.newCodeAckFirst')}</p>}
            </div>
          </div>
        )}
      </ModalDialog>
      {/* Only while open, so the card needs no router otherwise. */}
      {open && <LeaveGuard holds message={t('security.newCodeLeave')} confirmLabel={t('security.newCodeLeaveConfirm')} />}
    </>
  );
}
