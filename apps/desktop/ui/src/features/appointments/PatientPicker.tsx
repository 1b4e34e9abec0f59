// Choosing a patient file for a booking: a search box with results under it,
// or, once chosen, a card with a button to choose another.
import { useQuery } from '@tanstack/react-query';
import { X } from 'lucide-react';
import { useEffect, useId, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useBilingualText } from '../../lib/i18n/hooks';
import { useFormat } from '../../shared/format/useFormat';
import { INPUT_CLASS, type ControlProps } from '../../shared/forms/FieldFrame';
import { Ltr } from '../../shared/ui/Ltr';
import { patientPickerQuery } from './queries';
import type { PatientRef } from '../../shared/appointments/appointment_parts';

const SEARCH_DELAY_MS = 150;

export function PatientPicker({
  value,
  onChange,
  control,
}: {
  value: PatientRef | null;
  onChange: (patient: PatientRef | null) => void;
  control?: ControlProps;
}) {
  const { t } = useTranslation();
  const bilingual = useBilingualText();
  const format = useFormat();
  const [typed, setTyped] = useState('');
  const [query, setQuery] = useState('');
  const [highlighted, setHighlighted] = useState(0);
  const listId = useId();
  const searchBox = useRef<HTMLInputElement>(null);
  // Choosing another patient removes the card and its button: the search box
  // that replaces them takes the focus.
  const searchAgain = useRef(false);
  useEffect(() => {
    if (value || !searchAgain.current) return;
    searchAgain.current = false;
    searchBox.current?.focus();
  }, [value]);
  useEffect(() => {
    const timer = setTimeout(() => setQuery(typed.trim()), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [typed]);
  const found = useQuery({ ...patientPickerQuery(query), enabled: !value && query !== '' });

  if (value) {
    return (
      <div
        data-picked={value.id}
        className="flex items-center justify-between gap-2 rounded-md border border-slate-300 bg-slate-50 p-2"
      >
        <div className="min-w-0">
          <div className="font-medium text-slate-900">{bilingual(value.nameAr, value.nameEn)}</div>
          <div className="flex flex-wrap gap-x-3 text-sm text-slate-600">
            <span>{t('appt.file', { n: format.plain(value.fileNumber) })}</span>
            {value.phone && <Ltr>{value.phone}</Ltr>}
          </div>
        </div>
        <button
          type="button"
          title={t('appt.changePatient')}
          aria-label={t('appt.changePatient')}
          className="rounded p-1 text-slate-500 hover:bg-slate-200"
          onClick={() => {
            searchAgain.current = true;
            onChange(null);
          }}
        >
          <X className="size-4" aria-hidden="true" />
        </button>
      </div>
    );
  }
  const items = query === '' ? [] : (found.data?.items ?? []);
  const listed = query !== '' && found.data !== undefined && items.length > 0;
  const active = listed ? Math.min(highlighted, items.length - 1) : -1;
  // A combobox over its results: the arrows move through them, Enter picks
  // the highlighted one (and never submits the surrounding form), Escape
  // clears the text.
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      if (!listed) return;
      event.preventDefault();
      const step = event.key === 'ArrowDown' ? 1 : -1;
      setHighlighted((active + step + items.length) % items.length);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      if (active >= 0) onChange(items[active]);
    } else if (event.key === 'Escape' && typed !== '') {
      event.preventDefault();
      event.stopPropagation();
      setTyped('');
    }
  };
  return (
    <div className="relative">
      <input
        autoComplete="off"
        {...control}
        ref={searchBox}
        aria-label={control ? undefined : t('appt.patient')}
        type="search"
        role="combobox"
        aria-expanded={listed}
        aria-controls={listId}
        aria-autocomplete="list"
        aria-activedescendant={active >= 0 ? `${listId}-${active}` : undefined}
        placeholder={t('appt.searchPlaceholder')}
        className={INPUT_CLASS}
        value={typed}
        onChange={(event) => {
          setTyped(event.target.value);
          setHighlighted(0);
        }}
        onKeyDown={onKeyDown}
      />
      {query !== '' && found.data && items.length === 0 && (
        <p className="mt-1 rounded-md border border-slate-200 bg-white p-2 text-sm text-slate-600">
          {t('appt.noMatch', { q: query })}
        </p>
      )}
      <ul
        id={listId}
        role="listbox"
        aria-label={t('appt.patient')}
        hidden={!listed}
        className="mt-1 max-h-56 overflow-y-auto rounded-md border border-slate-200 bg-white shadow"
      >
        {listed &&
          items.map((patient, index) => (
            <li
              key={patient.id}
              id={`${listId}-${index}`}
              role="option"
              aria-selected={index === active}
              data-patient={patient.id}
              className={`flex w-full cursor-pointer flex-wrap gap-x-3 p-2 text-start hover:bg-sky-50 ${index === active ? 'bg-sky-100' : ''}`}
              onMouseDown={(event) => event.preventDefault()}
              onClick={() => onChange(patient)}
            >
              <span className="font-medium">{bilingual(patient.nameAr, patient.nameEn)}</span>
              <span className="text-sm text-slate-600">{format.plain(patient.fileNumber)}</span>
              {patient.phone && <Ltr className="text-sm text-slate-600">{patient.phone}</Ltr>}
            </li>
          ))}
      </ul>
    </div>
  );
}
