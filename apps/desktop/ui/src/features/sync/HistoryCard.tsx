// The recent sync runs, newest first; absent while there are none.
import { useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { useFormat } from '../../shared/format/useFormat';
import { SyncCard } from './SyncCard';
import { failedRunText, resultLine, syncRunsQuery } from './status';

export function HistoryCard() {
  const { t, i18n } = useTranslation();
  const format = useFormat();
  const { data } = useQuery(syncRunsQuery());
  if (!data || data.length === 0) return null;
  const exists = (key: string) => i18n.exists(key);
  return (
    <SyncCard title={t('sync.history.title')} name="sync-history">
      <div className="overflow-x-auto">
        <table className="w-full text-start text-sm">
          <thead>
            <tr className="border-b border-slate-200 text-slate-600">
              <th className="py-2 text-start font-medium">{t('sync.history.when')}</th>
              <th className="py-2 text-start font-medium">{t('sync.history.channel')}</th>
              <th className="py-2 text-start font-medium">{t('sync.history.outcome')}</th>
            </tr>
          </thead>
          <tbody>
            {data.map((run) => {
              const line = run.status === 'failed' ? null : resultLine(t, format.number, run);
              const channelKey = `sync.channel.${run.channel}`;
              return (
                <tr key={run.id} className="border-b border-slate-100 align-top">
                  <td className="py-2 pe-3 whitespace-nowrap">{format.dateTime(run.startedAt)}</td>
                  <td className="py-2 pe-3">{exists(channelKey) ? t(channelKey) : run.channel}</td>
                  <td className="py-2">
                    {line ? (
                      <>
                        {line.main}
                        {line.images && <span className="text-slate-500"> · {line.images}</span>}
                      </>
                    ) : (
                      <span className="text-red-800">{failedRunText(t, exists, run.error)}</span>
                    )}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
    </SyncCard>
  );
}
