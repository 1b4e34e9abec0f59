// Saving a backup file wherever the user chooses; outside the backup routine,
// so the overview is not read again.
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { useRefocusAfterBusy } from '../../shared/ui/focus_after';
import { Card } from './Card';

export function SaveCopyCard() {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const notify = useToast();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const area = useRef<HTMLDivElement>(null);
  useRefocusAfterBusy(busy, () => area.current?.querySelector<HTMLElement>('button[data-save-copy]'));

  const save = async () => {
    setBusy(true);
    setError(null);
    try {
      const info = await commands.backupSaveAs<unknown>(t('backup.copy.dialog'));
      if (info !== null) notify(t('backup.copy.done'));
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Card title={t('backup.copy.title')} hint={t('backup.copy.hint')} name="save-copy">
      {error && (
        <div className="mb-3">
          <Callout tone="danger">{error}</Callout>
        </div>
      )}
      <div ref={area}>
        <Button variant="secondary" data-save-copy onClick={() => void save()} disabled={busy} busy={busy}>
          {t('backup.copy.button')}
        </Button>
      </div>
    </Card>
  );
}
