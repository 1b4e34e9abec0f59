// A plain table of rows under a row of headings; cells are drawn by each
// column, rows keyed by the caller. Wide content scrolls inside its card, in
// a named region that the keyboard can reach and scroll.
import type { ReactNode } from 'react';

export interface Column<Row> {
  id: string;
  header: ReactNode;
  cell: (row: Row) => ReactNode;
  end?: boolean;
}

export function DataTable<Row>({ label, columns, rows, rowKey }: { label: string; columns: Column<Row>[]; rows: Row[]; rowKey: (row: Row) => string }) {
  return (
    <div role="region" aria-label={label} tabIndex={0} className="overflow-x-auto rounded-md focus-visible:outline-2 focus-visible:outline-sky-700">
      <table aria-label={label} className="w-full text-sm">
        <thead>
          <tr className="border-b border-slate-200 text-slate-600">
            {columns.map((column) => (
              <th key={column.id} scope="col" className={`px-3 py-2 font-medium ${column.end ? 'text-end' : 'text-start'}`}>
                {column.header}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.map((row) => (
            <tr key={rowKey(row)} data-row={rowKey(row)} className="border-b border-slate-100 align-top last:border-0">
              {columns.map((column) => (
                <td key={column.id} className={`px-3 py-2 ${column.end ? 'text-end' : 'text-start'}`}>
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
