// One tooth of the grid: its label above the drawing on upper teeth and below
// it on lower teeth, a badge counting planned work, and a name that reads out
// every condition recorded on it.
import { useTranslation } from 'react-i18next';
import { useFormat } from '../format/useFormat';
import {
  describeTooth,
  labelText,
  toothNameLabel,
  type ChartTooth,
  type Finding,
  type ToothMark,
  type ToothNumbering,
} from './chart';
import { ToothGlyph } from './ToothGlyph';

// Palmer brackets each quadrant against the midline and the occlusal plane.
const PALMER_BRACKET: Record<number, string> = {
  1: 'border-b-2 border-r-2',
  2: 'border-b-2 border-l-2',
  3: 'border-t-2 border-l-2',
  4: 'border-t-2 border-r-2',
};

export function ToothLabel({ tooth, numbering }: { tooth: ChartTooth; numbering: ToothNumbering }) {
  const format = useFormat();
  const bracket = numbering === 'palmer' ? `${PALMER_BRACKET[tooth.quadrant] ?? ''} border-slate-500 px-1` : '';
  return (
    <span className={`text-xs leading-4 font-medium text-slate-700 ${bracket}`}>
      {labelText(tooth.label, format.plain)}
    </span>
  );
}

// Done work is green; work still to do takes the shell's primary colour.
const BADGE_DONE = 'bg-green-700';
const BADGE_OPEN = 'bg-[#1f5f8b]';

export function ToothButton({
  tooth,
  numbering,
  findings,
  selected,
  onSelect,
  tabStop = true,
  onFocus,
  mark,
}: {
  tooth: ChartTooth;
  numbering: ToothNumbering;
  findings: readonly Finding[];
  selected: boolean;
  onSelect?: (fdi: number) => void;
  // Whether Tab stops on this tooth (the grid keeps one stop for all).
  tabStop?: boolean;
  onFocus?: () => void;
  mark?: ToothMark;
}) {
  const { t } = useTranslation();
  const format = useFormat();
  const name = describeTooth(t, labelText(toothNameLabel(tooth, numbering), format.plain), tooth.anterior, findings);
  const label = <ToothLabel tooth={tooth} numbering={numbering} />;
  const glyph = <ToothGlyph tooth={tooth} findings={findings} fluid />;
  return (
    <button
      type="button"
      data-tooth={tooth.fdi}
      aria-pressed={selected}
      aria-label={name}
      title={name}
      disabled={!onSelect}
      tabIndex={tabStop ? 0 : -1}
      onFocus={onFocus}
      onClick={() => onSelect?.(tooth.fdi)}
      className={`relative flex max-w-11 min-w-6 flex-1 basis-0 flex-col items-center gap-1 rounded-md p-1 disabled:cursor-default ${
        selected ? 'bg-sky-100 ring-2 ring-[#1f5f8b]' : onSelect ? 'hover:bg-slate-100' : ''
      }`}
    >
      {tooth.upper ? (
        <>
          {label}
          {glyph}
        </>
      ) : (
        <>
          {glyph}
          {label}
        </>
      )}
      {mark && mark.total > 0 && (
        // The count is drawn by the style sheet, so the button's text stays its tooth label alone.
        <span
          data-mark-badge={mark.done === mark.total ? 'done' : 'open'}
          data-count={format.plain(mark.total)}
          aria-hidden="true"
          className={`absolute -top-1 right-0 flex size-4 items-center justify-center rounded-full text-[10px] leading-none font-semibold text-white after:content-[attr(data-count)] ${
            mark.done === mark.total ? BADGE_DONE : BADGE_OPEN
          }`}
        />
      )}
    </button>
  );
}
