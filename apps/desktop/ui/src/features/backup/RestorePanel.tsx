// Restoring a backup in place of first-run setup; the restore itself is not
// built yet, so the panel says so.
import { NotAvailableYet } from '../../shared/ui/NotAvailableYet';

export function RestorePanel(_props: { mode: 'fresh' }) {
  return (
    <div data-panel="restore">
      <NotAvailableYet titleKey="backup.restore.fromBackup" />
    </div>
  );
}
