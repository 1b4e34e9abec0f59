// The first rows of the chosen sheet under its headers; in the map step each
// header also carries the label of the field matched to it.
import { useTranslation } from 'react-i18next';
import { Badge } from '../../../shared/ui/Badge';
import { fieldOfColumn, headerText } from './mapping';
import type { Mapping, SheetView } from './types';

const SHOWN_ROWS = 5;

// A value without Arabic letters (a phone, a date, a Latin name) is laid out
// left to right, so that "1985-03-14" is not reordered in the right-to-left page.
const ARABIC_LETTER = /[\u0621-\u064a\u0671-\u06d3\u06fa-\u06ff]/;
export const leftToRight = (text: string) => text !== '' && !ARABIC_LETTER.test(text);

export function SampleTable({ view, mapping }: { view: SheetView; mapping?: Mapping }) {
  const { t } = useTranslation();
  return (
    <div className="flex flex-col gap-1">
      <p className="text-xs text-slate-500">{t('dataio.migrate.sample')}</p>
      {/* With many columns the table scrolls sideways rather than squeezing each cell. */}
      {/* The scrolling box is reachable by Tab so the keyboard can scroll it too. */}
      <div
        className="overflow-x-auto"
        data-sample-scroll=""
        tabIndex={0}
        role="region"
        aria-label={t('dataio.migrate.sample')}
      >
        <table className="w-full border border-slate-200 text-xs" data-testid="migrate-sample">
          <thead>
            <tr className="bg-slate-50 text-slate-700">
              {view.headers.map((_, column) => {
                const field = mapping ? fieldOfColumn(mapping, column) : undefined;
                return (
                  <th
                    key={column}
                    scope="col"
                    className="min-w-28 border-b border-slate-200 px-2 py-1 text-start align-top font-medium"
                  >
                    <span className="block truncate">{headerText(view.headers, column)}</span>
                    {field && (
                      <span className="block truncate">
                        <Badge tone="primary">{t(`dataio.field.${field}`)}</Badge>
                      </span>
                    )}
                  </th>
                );
              })}
            </tr>
          </thead>
          <tbody>
            {view.sample.slice(0, SHOWN_ROWS).map((row, index) => (
              <tr key={index} className="border-b border-slate-100 last:border-0">
                {view.headers.map((_, column) => (
                  <td
                    key={column}
                    dir={leftToRight(row[column] ?? '') ? 'ltr' : undefined}
                    className="min-w-28 max-w-48 truncate px-2 py-1 text-start text-slate-800"
                    title={row[column] || undefined}
                  >
                    {row[column] ?? ''}
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </div>
  );
}
