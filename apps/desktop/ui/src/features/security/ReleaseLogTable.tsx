// The key's release log as a table, one row per event in the order given.
import { useTranslation } from 'react-i18next';
import { useFormat } from '../../shared/format/useFormat';
import { Badge } from '../../shared/ui/Badge';
import { accountOf, addressParts, alertOf, computerOf, instantOf, textOf, type LogEvent } from './release_log';

// An e-mail or network address in a narrow column: it may wrap after "@" and
// before each "." or ":", and breaks inside a part only when that part alone
// is too wide.
function Address({ text }: { text: string }) {
  return (
    <span dir="ltr" className="block break-words text-start">
      {addressParts(text).map((part, index) => (
        <span key={index}>
          {index > 0 && <wbr />}
          {part}
        </span>
      ))}
    </span>
  );
}

export function ReleaseLogTable({ events }: { events: LogEvent[] }) {
  const { t } = useTranslation();
  const format = useFormat();
  if (events.length === 0) return <p className="text-sm text-slate-600">{t('security.logEmpty')}</p>;
  const when = (event: LogEvent) => {
    const instant = instantOf(event.at);
    if (instant !== null) return format.dateTime(instant);
    return textOf(event.at) ?? '';
  };
  const named = (family: string, value: unknown) => {
    const name = textOf(value);
    return name === null ? '' : t(`security.${family}.${name}`, { defaultValue: name });
  };
  return (
    <table className="w-full table-fixed text-sm" data-testid="release-log">
      <thead>
        <tr className="border-b border-slate-200 text-slate-600">
          {(['when', 'who', 'computer', 'purpose', 'address', 'result'] as const).map((column) => (
            <th key={column} scope="col" className="px-2 py-2 text-start font-medium">
              {t(`security.${column}`)}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {events.map((event, index) => {
          const alert = alertOf(event);
          const reason = textOf(event.reason);
          return (
            <tr key={index} className="border-b border-slate-100 align-top last:border-0">
              <td className="px-2 py-2">{when(event)}</td>
              <td className="px-2 py-2">
                <Address text={accountOf(event)} />
              </td>
              <td className="break-words px-2 py-2">
                {/* A name typed in both scripts ("Room ٣") keeps its own order. */}
                <bdi>{computerOf(event)}</bdi>
              </td>
              <td className="px-2 py-2">{named('purposes', event.purpose)}</td>
              <td className="px-2 py-2">
                <Address text={textOf(event.ip) ?? ''} />
              </td>
              <td className="px-2 py-2">
                <div className="flex flex-col items-start gap-1">
                  <Badge tone={event.kind === 'release_denied' ? 'danger' : 'neutral'}>
                    {named('kinds', event.kind)}
                  </Badge>
                  {alert !== null && <span className="text-xs text-slate-600">{named('alerts', alert)}</span>}
                  {reason !== null && <span className="break-words text-xs text-slate-600">{reason}</span>}
                </div>
              </td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}
