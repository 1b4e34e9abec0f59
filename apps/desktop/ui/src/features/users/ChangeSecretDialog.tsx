// The change-secret dialog for the signed-in user's own account; changing the
// secret is not built yet, so the dialog says so.
import * as Dialog from '@radix-ui/react-dialog';
import { useTranslation } from 'react-i18next';

export function ChangeSecretDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const { t } = useTranslation();
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-slate-900/40" />
        <Dialog.Content className="fixed start-1/2 top-1/2 z-50 w-[min(28rem,calc(100vw-2rem))] -translate-y-1/2 rounded-xl bg-white p-6 shadow-xl ltr:-translate-x-1/2 rtl:translate-x-1/2">
          <Dialog.Title className="text-lg font-semibold">{t('auth.changeSecret')}</Dialog.Title>
          <Dialog.Description className="mt-2 text-slate-600">{t('home.comingSoon')}</Dialog.Description>
          <div className="mt-6 flex justify-end">
            <Dialog.Close className="rounded-md border border-slate-300 px-3 py-1.5 text-sm hover:bg-slate-50">
              {t('common.close')}
            </Dialog.Close>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
