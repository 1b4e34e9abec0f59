// The wizard's first step: pick the file, then its sheet and header row; the
// native side answers a fresh preview and guessed mapping for each choice.
import { useTranslation } from 'react-i18next';
import { useFormat } from '../../../shared/format/useFormat';
import { INPUT_CLASS } from '../../../shared/forms/FieldFrame';
import { PlainField } from '../../../shared/forms/PlainField';
import { PlainNumberInput } from '../../../shared/forms/PlainNumberInput';
import { Button } from '../../../shared/ui/Button';
import { Ltr } from '../../../shared/ui/Ltr';
import { headerRowOf } from './mapping';
import { SampleTable } from './SampleTable';
import type { PickResult, SheetView } from './types';

export function FileStep({
  opened,
  view,
  busy,
  onPick,
  onSelect,
  onNext,
}: {
  opened: PickResult | null;
  view: SheetView | null;
  busy: boolean;
  onPick: () => void;
  onSelect: (sheet: number, headerRow: number | null) => void;
  onNext: () => void;
}) {
  const { t } = useTranslation();
  const format = useFormat();
  return (
    <div className="flex flex-col gap-4">
      <div>
        <Button variant="secondary" onClick={onPick} disabled={busy} busy={busy}>
          {t('dataio.migrate.pick')}
        </Button>
      </div>
      {opened && view && (
        <div className="flex flex-col gap-3">
          <p className="font-medium text-slate-900">
            <Ltr>{opened.source.fileName}</Ltr>
          </p>
          <div className="flex flex-wrap items-end gap-4">
            {opened.source.sheets.length > 1 && (
              <PlainField label={t('dataio.migrate.sheet')}>
                {(id) => (
                  <select
                    id={id}
                    className={INPUT_CLASS}
                    value={view.sheet}
                    onChange={(event) => onSelect(Number(event.target.value), null)}
                  >
                    {opened.source.sheets.map((sheet) => (
                      <option key={sheet.index} value={sheet.index}>
                        {`${sheet.name} (${format.number(sheet.rows)})`}
                      </option>
                    ))}
                  </select>
                )}
              </PlainField>
            )}
            <PlainField label={t('dataio.migrate.headerRow')}>
              {(id) => (
                <PlainNumberInput
                  id={id}
                  className={`${INPUT_CLASS} w-28`}
                  value={view.mapping.headerRow + 1}
                  resetOn={view.sheet}
                  onNumber={(typed) => onSelect(view.sheet, headerRowOf(typed))}
                />
              )}
            </PlainField>
            <p className="pb-2 text-sm text-slate-700">
              {t('dataio.migrate.rows', { count: view.rows, n: format.number(view.rows) })}
            </p>
          </div>
          <SampleTable view={view} />
          <div>
            <Button onClick={onNext} disabled={busy || view.rows === 0}>
              {t('dataio.migrate.next')}
            </Button>
          </div>
        </div>
      )}
    </div>
  );
}
