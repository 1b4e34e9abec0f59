// What a viewer shows when a record is on this device but its file is not:
// the notice and a button that asks for the file at once.
import { useQueryClient } from '@tanstack/react-query';
import { CloudDownload } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { Button } from './Button';
import { Callout } from './Callout';

export function MissingFileNotice({ kind, id }: { kind: 'attachment' | 'image'; id: string }) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const queries = useQueryClient();
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<{ tone: 'muted' | 'danger'; text: string } | null>(null);

  const fetchNow = async () => {
    setBusy(true);
    setOutcome(null);
    try {
      const complete = await commands.blobFetch<boolean>(kind, id);
      if (complete) await queries.invalidateQueries();
      else setOutcome({ tone: 'muted', text: t('sync.imageNotUploaded') });
    } catch (failure) {
      setOutcome({ tone: 'danger', text: errorText(failure) });
    } finally {
      setBusy(false);
    }
  };

  return (
    <Callout tone="warning">
      <p>{t('sync.imageNotYet')}</p>
      <div className="mt-3">
        <Button variant="secondary" busy={busy} disabled={busy} icon={<CloudDownload className="size-4" aria-hidden="true" />} onClick={() => void fetchNow()}>
          {t('sync.imageFetch')}
        </Button>
      </div>
      {outcome && (
        <p data-outcome={outcome.tone} className={`mt-2 text-sm ${outcome.tone === 'danger' ? 'text-red-700' : 'text-slate-600'}`}>
          {outcome.text}
        </p>
      )}
    </Callout>
  );
}
