// The backup screen (route /backup): the status of the last backup, saving a
// copy anywhere, the automatic backup settings for the owner, and restoring.
import { useTranslation } from 'react-i18next';
import { useSignedInUser } from '../../lib/session/SessionProvider';
import { AutomaticBackupCard } from './AutomaticBackupCard';
import { BackupStatusCard } from './BackupStatusCard';
import { RestorePanel } from './RestorePanel';
import { SaveCopyCard } from './SaveCopyCard';

export function BackupScreen() {
  const { t } = useTranslation();
  const user = useSignedInUser();
  return (
    <div data-screen="backup" className="mx-auto flex max-w-3xl flex-col gap-6">
      <header>
        <h1 className="text-2xl font-semibold text-slate-900">{t('backup.pageTitle')}</h1>
        <p className="mt-1 text-slate-600">{t('backup.pageHint')}</p>
      </header>
      <BackupStatusCard />
      <SaveCopyCard />
      {user.isOwner && <AutomaticBackupCard />}
      <RestorePanel owner={user.isOwner} />
    </div>
  );
}
