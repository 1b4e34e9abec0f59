// The grid of teeth as a dentist reads it, the patient's right on the left
// (so always left to right, also in Arabic), with dashed lines between the
// jaws and at the midline. The teeth share one Tab stop: the chosen tooth, or
// the first, with the arrow keys, Home and End moving along and between the
// arches. The teeth narrow to the box before it ever scrolls sideways.
import { Fragment, useRef, useState, type KeyboardEvent } from 'react';
import { chartRows, toothAtKey, type ChartMeta, type Dentition, type Finding, type ToothMarks } from './chart';
import { ToothButton } from './ToothButton';

export interface ToothChartProps {
  meta: ChartMeta;
  findings: readonly Finding[];
  dentition: Dentition;
  selected: number | null;
  // Without it the teeth cannot be selected.
  onSelect?: (fdi: number) => void;
  marks?: ToothMarks;
}

export function ToothChart({ meta, findings, dentition, selected, onSelect, marks }: ToothChartProps) {
  const byCode = new Map(meta.teeth.map((tooth) => [tooth.fdi, tooth]));
  const rows = chartRows(dentition).map((codes) => codes.filter((code) => byCode.has(code)));
  const jawBreak = rows.length / 2;
  const shown = (code: number | null) => code !== null && rows.some((row) => row.includes(code));
  const [focused, setFocused] = useState<number | null>(null);
  const stop = shown(focused) ? focused : shown(selected) ? selected : (rows[0]?.[0] ?? null);
  const grid = useRef<HTMLDivElement>(null);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const from = Number((event.target as HTMLElement).closest('[data-tooth]')?.getAttribute('data-tooth'));
    if (!from) return;
    const next = toothAtKey(rows, from, event.key);
    if (next === null) return;
    event.preventDefault();
    setFocused(next);
    grid.current?.querySelector<HTMLElement>(`[data-tooth="${next}"]`)?.focus();
  };

  return (
    <div dir="ltr" className="overflow-x-auto" data-dentition={dentition}>
      <div ref={grid} className="flex w-full flex-col" onKeyDown={onKeyDown}>
        {rows.map((codes, rowIndex) => {
          const midline = codes.length / 2;
          return (
            <div
              key={codes[0]}
              data-row={rowIndex}
              className={`flex justify-center ${rowIndex === jawBreak ? 'mt-1 border-t-2 border-dashed border-slate-300 pt-1' : ''}`}
            >
              {codes.map((code, index) => (
                <Fragment key={code}>
                  {index === midline && (
                    <span aria-hidden="true" className="mx-1 shrink-0 border-l-2 border-dashed border-slate-300" />
                  )}
                  <ToothButton
                    tooth={byCode.get(code)!}
                    numbering={meta.numbering}
                    findings={findings.filter((finding) => finding.tooth === code)}
                    selected={selected === code}
                    onSelect={onSelect}
                    tabStop={code === stop}
                    onFocus={() => setFocused(code)}
                    mark={marks?.get(code)}
                  />
                </Fragment>
              ))}
            </div>
          );
        })}
      </div>
    </div>
  );
}
