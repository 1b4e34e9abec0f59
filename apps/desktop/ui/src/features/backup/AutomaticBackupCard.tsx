// The owner's automatic backup settings: schedule, retention and folder. The
// working copy is taken from the first overview and edited locally until
// "Save"; the badges and the default-folder button follow the fetched
// settings. Values are not checked here: the native side refuses them.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useId, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { BACKUP_OVERVIEW_KEY, useBackupOverview } from '../../lib/cache/status_queries';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { PlainNumberInput } from '../../shared/forms/PlainNumberInput';
import { useFormat } from '../../shared/format/useFormat';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { ONBOARDING_KEY } from '../../shared/query_keys';
import { Ltr } from '../../shared/ui/Ltr';
import { Spinner } from '../../shared/ui/Spinner';
import { Card } from './Card';
import { HALF_HOURS, type BackupConfig, type BackupMode, type BackupOverview } from './overview';

function Field({ label, children }: { label: string; children: (id: string) => ReactNode }) {
  const id = useId();
  return (
    <div className="flex flex-col gap-1">
      <label htmlFor={id} className="text-sm font-medium text-slate-800">
        {label}
      </label>
      {children(id)}
    </div>
  );
}

const INPUT = 'rounded-md border border-slate-300 bg-white px-2 py-1.5 text-sm text-slate-900';

// A whole-number field written left to right; its text, in any digit script,
// becomes a number on every change, an empty or unreadable field 0.
function NumberInput({ id, value, onChange }: { id: string; value: number; onChange: (n: number) => void }) {
  return <PlainNumberInput id={id} value={value} className={INPUT} onNumber={(typed) => onChange(Number.isNaN(typed) ? 0 : typed)} />;
}

function Badge({ tone, children }: { tone: 'primary' | 'muted' | 'danger'; children: ReactNode }) {
  const tones = { primary: 'bg-sky-100 text-sky-900', muted: 'bg-slate-100 text-slate-700', danger: 'bg-red-100 text-red-900' };
  return <span className={`rounded-full px-2 py-0.5 text-xs font-medium ${tones[tone]}`}>{children}</span>;
}

export function AutomaticBackupCard() {
  const { t } = useTranslation();
  const format = useFormat();
  const errorText = useErrorText();
  const notify = useToast();
  const client = useQueryClient();
  const { data } = useBackupOverview<BackupOverview>(false);
  const [copy, setCopy] = useState<BackupConfig | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (data && copy === null) setCopy(data.config);
  }, [data, copy]);

  if (!data || !copy) {
    return (
      <Card title={t('backup.schedule.title')} hint={t('backup.schedule.hint')} name="automatic-backup">
        <Spinner />
      </Card>
    );
  }

  const edit = (change: Partial<BackupConfig>) => setCopy((current) => (current ? { ...current, ...change } : current));

  const act = async (action: () => Promise<unknown>, after?: () => void) => {
    setError(null);
    try {
      await action();
    } catch (failure) {
      setError(errorText(failure));
      return;
    }
    after?.();
    await client.refetchQueries({ queryKey: BACKUP_OVERVIEW_KEY });
  };
  const folderAction = (action: () => Promise<unknown>) =>
    act(action, () => void client.invalidateQueries({ queryKey: ONBOARDING_KEY }));

  const chosen = data.config.folder !== null;
  const onStep = HALF_HOURS.includes(copy.timeMin);
  return (
    <Card title={t('backup.schedule.title')} hint={t('backup.schedule.hint')} name="automatic-backup">
      <div className="flex flex-col gap-4">
        {error && <Callout tone="danger">{error}</Callout>}
        <label className="flex items-center gap-2 text-sm text-slate-800">
          <input type="checkbox" checked={copy.enabled} onChange={(event) => edit({ enabled: event.target.checked })} />
          {t('backup.schedule.enabled')}
        </label>
        <div className="grid grid-cols-1 gap-4 min-[40rem]:grid-cols-2">
          <Field label={t('backup.schedule.mode')}>
            {(id) => (
              <select id={id} className={INPUT} value={copy.mode} onChange={(event) => edit({ mode: event.target.value as BackupMode })}>
                <option value="time">{t('backup.schedule.modeTime')}</option>
                <option value="onClose">{t('backup.schedule.modeClose')}</option>
              </select>
            )}
          </Field>
          {copy.mode === 'time' && (
            <Field label={t('backup.schedule.time')}>
              {(id) => (
                <select
                  id={id}
                  className={INPUT}
                  value={onStep ? String(copy.timeMin) : ''}
                  onChange={(event) => edit({ timeMin: Number(event.target.value) })}
                >
                  {!onStep && <option value="" disabled hidden />}
                  {HALF_HOURS.map((minute) => (
                    <option key={minute} value={String(minute)}>
                      {format.clock(minute)}
                    </option>
                  ))}
                </select>
              )}
            </Field>
          )}
          <Field label={t('backup.schedule.keepDaily', { count: copy.keepDaily, n: format.plain(copy.keepDaily) })}>
            {(id) => <NumberInput id={id} value={copy.keepDaily} onChange={(keepDaily) => edit({ keepDaily })} />}
          </Field>
          <Field label={t('backup.schedule.keepWeekly', { count: copy.keepWeekly, n: format.plain(copy.keepWeekly) })}>
            {(id) => <NumberInput id={id} value={copy.keepWeekly} onChange={(keepWeekly) => edit({ keepWeekly })} />}
          </Field>
        </div>
        <div className="flex flex-col gap-2" data-field="folder">
          <span className="text-sm font-medium text-slate-800">{t('backup.schedule.folder')}</span>
          <div className="flex flex-wrap items-center gap-2">
            <Ltr className="break-all rounded bg-slate-100 px-1.5 py-0.5 font-mono text-sm text-slate-800">{data.folder}</Ltr>
            {chosen ? (
              <Badge tone="primary">{t('backup.schedule.custom')}</Badge>
            ) : (
              <Badge tone="muted">{t('backup.schedule.default')}</Badge>
            )}
            {!data.folderAvailable && <Badge tone="danger">{t('backup.schedule.unavailable')}</Badge>}
          </div>
          <div className="flex flex-wrap gap-2">
            <Button
              variant="secondary"
              onClick={() => void folderAction(() => commands.backupPickFolder(t('backup.schedule.pickFolder')))}
            >
              {t('backup.schedule.choose')}
            </Button>
            {chosen && (
              <Button variant="ghost" onClick={() => void folderAction(() => commands.backupResetFolder())}>
                {t('backup.schedule.useDefault')}
              </Button>
            )}
          </div>
          <p className="text-sm text-slate-500">{t('backup.schedule.folderHint')}</p>
        </div>
        <div>
          <Button
            onClick={() => void act(() => commands.backupConfigSave(copy), () => notify(t('common.saved')))}
          >
            {t('common.save')}
          </Button>
        </div>
      </div>
    </Card>
  );
}
