// The grid of teeth as a dentist reads it, the patient's right on the left
// (so always left to right, also in Arabic), with dashed lines between the
// jaws and at the midline.
import { Fragment } from 'react';
import { chartRows, type ChartMeta, type Dentition, type Finding, type ToothMarks } from './chart';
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
  const rows = chartRows(dentition);
  const jawBreak = rows.length / 2;
  return (
    <div dir="ltr" className="overflow-x-auto" data-dentition={dentition}>
      <div className="inline-flex min-w-max flex-col">
        {rows.map((codes, rowIndex) => {
          const midline = codes.length / 2;
          return (
            <div key={codes[0]} data-row={rowIndex} className={`flex ${rowIndex === jawBreak ? 'mt-1 border-t-2 border-dashed border-slate-300 pt-1' : ''}`}>
              {codes.map((code, index) => {
                const tooth = byCode.get(code);
                if (!tooth) return null;
                return (
                  <Fragment key={code}>
                    {index === midline && <span aria-hidden="true" className="mx-1 border-l-2 border-dashed border-slate-300" />}
                    <ToothButton
                      tooth={tooth}
                      numbering={meta.numbering}
                      findings={findings.filter((finding) => finding.tooth === code)}
                      selected={selected === code}
                      onSelect={onSelect}
                      mark={marks?.get(code)}
                    />
                  </Fragment>
                );
              })}
            </div>
          );
        })}
      </div>
    </div>
  );
}
