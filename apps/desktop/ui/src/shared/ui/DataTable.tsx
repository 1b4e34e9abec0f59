// A plain table of rows under a row of headings; cells are drawn by each
// column, rows keyed by the caller. Wide content scrolls inside its card, in
// a named region that the keyboard can reach and scroll. The shaded look
// (headings on a grey band) is the one of the lists inside a bordered card;
// `rowClass` marks a row, as the lists mute their inactive records, and
// `rowState` names its state (data-state) for the tests that look for it.
import type { ReactNode } from 'react';

export interface Column<Row> {
  id: string;
  header: ReactNode;
  cell: (row: Row) => ReactNode;
  end?: boolean;
  // The cell's own direction, for a text always written in one script.
  dir?: 'rtl' | 'ltr';
}

export function DataTable<Row>({
  label,
  columns,
  rows,
  rowKey,
  rowClass,
  rowState,
  shaded = false,
}: {
  label: string;
  columns: Column<Row>[];
  rows: Row[];
  rowKey: (row: Row) => string;
  rowClass?: (row: Row) => string;
  rowState?: (row: Row) => string;
  shaded?: boolean;
}) {
  return (
    <div role="region" aria-label={label} tabIndex={0} className="overflow-x-auto rounded-md focus-visible:outline-2 focus-visible:outline-sky-700">
      <table aria-label={label} className="w-full text-sm">
        <thead className={shaded ? 'bg-slate-50' : undefined}>
          <tr className={`border-b text-slate-600 ${shaded ? 'border-slate-100' : 'border-slate-200'}`}>
            {columns.map((column) => (
              <th key={column.id} scope="col" className={`px-3 py-2 font-medium ${column.end ? 'text-end' : 'text-start'}`}>
                {column.header}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.map((row) => (
            <tr key={rowKey(row)} data-row={rowKey(row)} data-state={rowState?.(row)} className={`border-b border-slate-100 align-top last:border-0 ${rowClass?.(row) ?? ''}`}>
              {columns.map((column) => (
                <td key={column.id} dir={column.dir} className={`px-3 py-2 ${column.end ? 'text-end' : 'text-start'}`}>
                  {column.cell(row)}
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
