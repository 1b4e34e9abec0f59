// The owner's automatic sync: on or off and the cloud interval. Each change
// saves the whole policy with the one field replaced.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useId, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { SYNC_STATUS_KEY } from '../../lib/cache/status_queries';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { useFormat } from '../../shared/format/useFormat';
import { Callout } from '../../shared/ui/Callout';
import { SyncCard } from './SyncCard';
import { POLL_CHOICES, type Policy } from './status';

export function SettingsCard({ policy }: { policy: Policy }) {
  const { t } = useTranslation();
  const format = useFormat();
  const errorText = useErrorText();
  const client = useQueryClient();
  const [error, setError] = useState<string | null>(null);
  const checkbox = useId();
  const select = useId();

  // A change made before the saved status is read back builds on the last
  // change sent, not on the status shown, so a quick second change does not
  // undo the first.
  const latest = useRef(policy);
  useEffect(() => {
    latest.current = policy;
  }, [policy]);

  const save = async (change: Partial<Policy>) => {
    setError(null);
    const next = { ...latest.current, ...change };
    latest.current = next;
    try {
      await commands.syncPolicySave(next);
      await client.invalidateQueries({ queryKey: SYNC_STATUS_KEY });
    } catch (failure) {
      latest.current = policy;
      setError(errorText(failure));
    }
  };

  // A stored interval outside the choices still shows as itself.
  const choices: number[] = POLL_CHOICES.includes(policy.pollSecs as (typeof POLL_CHOICES)[number])
    ? [...POLL_CHOICES]
    : [...POLL_CHOICES, policy.pollSecs].sort((a, b) => a - b);
  return (
    <SyncCard title={t('sync.settings.title')} hint={t('sync.settings.hint')} name="sync-settings">
      {error && <Callout tone="danger">{error}</Callout>}
      <div className="flex items-center gap-2">
        <input
          id={checkbox}
          type="checkbox"
          className="size-4"
          checked={policy.enabled}
          onChange={(event) => void save({ enabled: event.target.checked })}
        />
        <label htmlFor={checkbox} className="text-sm text-slate-800">
          {t('sync.settings.auto')}
        </label>
      </div>
      <div className="flex flex-wrap items-center gap-2">
        <label htmlFor={select} className="text-sm text-slate-800">
          {t('sync.settings.interval')}
        </label>
        <select
          id={select}
          className="rounded-md border border-slate-300 bg-white px-2 py-1.5 text-sm text-slate-900"
          value={policy.pollSecs}
          onChange={(event) => void save({ pollSecs: Number(event.target.value) })}
        >
          {choices.map((secs) => (
            <option key={secs} value={secs}>
              {t('sync.settings.seconds', { n: format.number(secs) })}
            </option>
          ))}
        </select>
      </div>
      <p className="text-sm text-slate-600">{t('sync.settings.adaptive')}</p>
    </SyncCard>
  );
}
