// The saved mappings of the map step: lay one over the working mapping, save
// the working mapping under a name, or delete one. None of these sets busy.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../../lib/client/command_client';
import { useErrorText } from '../../../lib/i18n/hooks';
import { INPUT_CLASS } from '../../../shared/forms/FieldFrame';
import { Badge } from '../../../shared/ui/Badge';
import { Button } from '../../../shared/ui/Button';
import { Callout } from '../../../shared/ui/Callout';
import { controlInPlace, refocusIfLost } from '../../../shared/ui/focus_after';
import type { Mapping, SavedMapping } from './types';

export function TemplatesBox({ mapping, onMapping }: { mapping: Mapping; onMapping: (mapping: Mapping) => void }) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const [list, setList] = useState<SavedMapping[]>([]);
  const [name, setName] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [saved, setSaved] = useState(false);
  const box = useRef<HTMLElement>(null);

  useEffect(() => {
    void commands.migrateTemplates<SavedMapping[]>().then(setList, () => undefined);
  }, []);

  const save = async () => {
    setError(null);
    setSaved(false);
    try {
      setList(await commands.migrateTemplateSave<SavedMapping[]>(name, mapping));
      setSaved(true);
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const apply = (chosen: string) => {
    void commands.migrateTemplateApply<Mapping>(chosen, mapping).then(onMapping, () => undefined);
  };

  // The deleted mapping's "×" goes with it: the focus moves to the "×" now in
  // its place, else the box's title. "Saved" no longer tells the truth. The
  // focus is looked at once the shorter list is drawn, not before: until then
  // the pressed "×" still holds it.
  const removedAt = useRef<number | null>(null);
  useEffect(() => {
    const index = removedAt.current;
    if (index === null) return;
    removedAt.current = null;
    refocusIfLost(
      () => controlInPlace(box.current, 'li button', index) ?? box.current?.querySelector<HTMLElement>('h3'),
    );
  }, [list]);
  const remove = (chosen: string, index: number) => {
    void commands.migrateTemplateDelete<SavedMapping[]>(chosen).then(
      (next) => {
        setSaved(false);
        removedAt.current = index;
        setList(next);
      },
      () => undefined,
    );
  };

  return (
    <section
      ref={box}
      aria-labelledby="migrate-templates"
      className="flex flex-col gap-3 rounded-lg border border-slate-200 p-4"
    >
      <h3 id="migrate-templates" tabIndex={-1} className="font-medium text-slate-900">
        {t('dataio.migrate.templates')}
      </h3>
      {error && <Callout tone="danger">{error}</Callout>}
      {list.length > 0 && (
        // The choice always shows its caption: it is an action, not a value.
        <select
          aria-label={t('dataio.migrate.applyTemplate')}
          className={`${INPUT_CLASS} max-w-sm`}
          value=""
          onChange={(event) => {
            if (event.target.value) apply(event.target.value);
          }}
        >
          <option value="">{t('dataio.migrate.applyTemplate')}</option>
          {list.map((entry) => (
            <option key={entry.name} value={entry.name}>
              {entry.name}
            </option>
          ))}
        </select>
      )}
      <div className="flex flex-wrap items-center gap-2">
        <input
          autoComplete="off"
          type="text"
          aria-label={t('dataio.migrate.templateName')}
          placeholder={t('dataio.migrate.templateName')}
          className={`${INPUT_CLASS} max-w-xs`}
          value={name}
          onChange={(event) => setName(event.target.value)}
        />
        <Button variant="secondary" className="px-2 py-1 text-xs" onClick={() => void save()}>
          {t('dataio.migrate.saveTemplate')}
        </Button>
        {saved && (
          <span role="status" className="text-sm text-emerald-700">
            {t('dataio.migrate.saved')}
          </span>
        )}
      </div>
      {list.length > 0 && (
        <ul className="flex flex-wrap gap-2" data-testid="migrate-template-list">
          {list.map((entry, index) => (
            <li key={entry.name}>
              <Badge>
                {entry.name}
                <button
                  type="button"
                  className="ms-1 rounded px-1 text-red-700 hover:bg-red-50"
                  aria-label={`${t('dataio.migrate.deleteTemplate')} ${entry.name}`}
                  onClick={() => remove(entry.name, index)}
                >
                  ×
                </button>
              </Badge>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
