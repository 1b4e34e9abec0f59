// One tooth drawn from the front on a 36 × 36 grid: five surface areas, each
// in the colour of its latest finding, and the whole-tooth marks over them.
import type { ReactNode } from 'react';
import {
  areaConditions,
  CONDITION_COLOURS,
  GLYPH_AREAS,
  wholeToothMarks,
  type ChartTooth,
  type Finding,
  type GlyphArea,
  type ToothCondition,
} from './chart';

const AREA_POINTS: Record<GlyphArea, string> = {
  top: '0,0 36,0 25,11 11,11',
  bottom: '0,36 36,36 25,25 11,25',
  left: '0,0 11,11 11,25 0,36',
  right: '36,0 25,11 25,25 36,36',
  centre: '11,11 25,11 25,25 11,25',
};

// Hatching at 45° every 5 units, each line cut to the square (x + y = k).
const HATCH_LINES = Array.from({ length: 13 }, (_, index) => {
  const k = 5 + index * 5;
  const x1 = Math.max(0, k - 36);
  const x2 = Math.min(36, k);
  return { k, x1, y1: k - x1, x2, y2: k - x2 };
});

function mark(condition: ToothCondition): ReactNode {
  const colour = CONDITION_COLOURS[condition];
  switch (condition) {
    case 'crown':
      return (
        <rect
          key={condition}
          data-mark={condition}
          x={-1.5}
          y={-1.5}
          width={39}
          height={39}
          rx={6}
          fill="none"
          stroke={colour}
          strokeWidth={3}
        />
      );
    case 'bridge':
      return <rect key={condition} data-mark={condition} x={-3} y={-3} width={42} height={7} rx={3} fill={colour} />;
    case 'rct':
      return (
        <line
          key={condition}
          data-mark={condition}
          x1={18}
          y1={3}
          x2={18}
          y2={33}
          stroke={colour}
          strokeWidth={4}
          strokeLinecap="round"
        />
      );
    case 'implant':
      return (
        <g key={condition} data-mark={condition} stroke={colour} strokeWidth={3}>
          <line x1={18} y1={4} x2={18} y2={32} />
          {[10, 18, 26].map((y) => (
            <line key={y} x1={11} y1={y} x2={25} y2={y} />
          ))}
        </g>
      );
    case 'extraction_needed':
      return (
        <g key={condition} data-mark={condition} stroke={colour} strokeWidth={2} opacity={0.55}>
          {HATCH_LINES.map((line) => (
            <line key={line.k} x1={line.x1} y1={line.y1} x2={line.x2} y2={line.y2} />
          ))}
        </g>
      );
    case 'missing':
      return (
        <g key={condition} data-mark={condition} stroke={colour} strokeWidth={4}>
          <line x1={3} y1={3} x2={33} y2={33} />
          <line x1={33} y1={3} x2={3} y2={33} />
        </g>
      );
    default:
      return (
        <rect
          key={condition}
          data-mark={condition}
          x={1}
          y={1}
          width={34}
          height={34}
          fill="none"
          stroke={colour}
          strokeWidth={2.5}
          strokeDasharray="4 3"
        />
      );
  }
}

// `fluid`: as wide as its box up to `size`, square.
export function ToothGlyph({
  tooth,
  findings,
  size = 36,
  fluid = false,
}: {
  tooth: Pick<ChartTooth, 'upper' | 'quadrant'>;
  findings: readonly Finding[];
  size?: number;
  fluid?: boolean;
}) {
  const areas = areaConditions(tooth, findings);
  const marks = wholeToothMarks(findings);
  const missing = marks.includes('missing');
  return (
    <svg
      width={fluid ? undefined : size}
      height={fluid ? undefined : size}
      style={fluid ? { maxWidth: size } : undefined}
      viewBox="0 0 36 36"
      aria-hidden="true"
      focusable="false"
      className={`overflow-visible text-slate-900 ${fluid ? 'aspect-square h-auto w-full' : 'shrink-0'}`}
    >
      <g opacity={missing ? 0.5 : 1}>
        {GLYPH_AREAS.map((area) => {
          const condition = areas[area];
          return (
            <polygon
              key={area}
              data-area={area}
              data-condition={condition ?? undefined}
              points={AREA_POINTS[area]}
              fill={condition ? CONDITION_COLOURS[condition] : 'white'}
              fillOpacity={condition ? 0.9 : 1}
              stroke="currentColor"
              strokeOpacity={0.55}
              strokeWidth={1}
            />
          );
        })}
        {marks.filter((condition) => condition !== 'missing').map(mark)}
      </g>
      {missing && mark('missing')}
    </svg>
  );
}
