// Five toggles for the surfaces of one tooth, in the tooth's own letters; the
// value is always rewritten in M, O, D, B, L order. A finding may leave them
// empty for the whole tooth; a surface procedure (`required`) needs one.
import { useId } from 'react';
import { useTranslation } from 'react-i18next';
import { orderedSurfaces, SURFACE_LETTERS, surfaceDisplayLetter } from './chart';

export function SurfacePicker({
  anterior,
  value,
  onChange,
  required = false,
}: {
  anterior: boolean;
  value: string;
  onChange: (surfaces: string) => void;
  required?: boolean;
}) {
  const { t } = useTranslation();
  const hintId = `${useId()}-hint`;
  const toggle = (letter: string) => {
    const chosen = new Set(value);
    if (chosen.has(letter)) chosen.delete(letter);
    else chosen.add(letter);
    onChange(orderedSurfaces(chosen));
  };
  return (
    <fieldset className="flex flex-col gap-1" aria-describedby={hintId}>
      <legend className="text-sm font-medium text-slate-700">{t('chart.surfaces')}</legend>
      <div dir="ltr" className="flex gap-1">
        {SURFACE_LETTERS.map((letter) => {
          const pressed = value.includes(letter);
          return (
            <button
              key={letter}
              type="button"
              aria-pressed={pressed}
              title={t(`chart.surface.${letter}`)}
              data-surface={letter}
              onClick={() => toggle(letter)}
              className={`size-9 rounded-md border font-mono text-sm font-semibold ${
                pressed
                  ? 'border-[#1f5f8b] bg-[#1f5f8b] text-white'
                  : 'border-slate-300 bg-white text-slate-800 hover:bg-slate-50'
              }`}
            >
              {surfaceDisplayLetter(letter, anterior)}
            </button>
          );
        })}
      </div>
      <p id={hintId} className="text-xs text-slate-500">
        {t(required ? 'chart.surfacesRequiredHint' : 'chart.surfacesHint')}
      </p>
    </fieldset>
  );
}
