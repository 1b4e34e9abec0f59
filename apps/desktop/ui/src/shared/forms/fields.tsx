// The plain field components: text, number, select and checkbox. What is
// typed into them is the clinic's: the browser is told to keep and offer none
// of it (autocomplete="off" on every control that takes typing).
import { useLayoutEffect, useRef, type FocusEvent, type ReactNode } from 'react';
import { useFormContext, useWatch } from 'react-hook-form';
import { toWesternDigits } from '../../lib/format/digits';
import { FieldFrame, INPUT_CLASS } from './FieldFrame';

interface BaseProps {
  name: string;
  label: ReactNode;
  hint?: ReactNode;
}

export interface TextFieldProps extends BaseProps {
  type?: string;
  dir?: 'rtl' | 'ltr' | 'auto';
  // Off for names and codes, which a spelling check would only underline.
  spellCheck?: false;
  multiline?: boolean;
  inputMode?: 'text' | 'numeric' | 'decimal' | 'tel' | 'email';
  autoFocus?: boolean;
  maxLength?: number;
  placeholder?: string;
  // Added to the control's own classes (monospace codes, for example).
  inputClassName?: string;
  // A value filled in for the user (a prefilled amount) is selected when the
  // field takes the focus, so that typing replaces it.
  selectOnFocus?: boolean;
}

export function TextField({
  name,
  label,
  hint,
  type = 'text',
  dir,
  spellCheck,
  multiline = false,
  inputMode,
  autoFocus,
  maxLength,
  placeholder,
  inputClassName = '',
  selectOnFocus = false,
}: TextFieldProps) {
  const { register } = useFormContext();
  const className = `${INPUT_CLASS} ${inputClassName}`;
  return (
    <FieldFrame name={name} label={label} hint={hint}>
      {(control) =>
        multiline ? (
          <textarea
            {...control}
            {...register(name)}
            dir={dir}
            rows={3}
            autoComplete="off"
            className={className}
            autoFocus={autoFocus}
            maxLength={maxLength}
            placeholder={placeholder}
          />
        ) : (
          <input
            {...control}
            {...register(name)}
            type={type}
            dir={dir}
            autoComplete="off"
            inputMode={inputMode}
            autoFocus={autoFocus}
            maxLength={maxLength}
            placeholder={placeholder}
            spellCheck={spellCheck}
            onFocus={selectOnFocus ? selectAllOnFocus : undefined}
            className={className}
          />
        )
      }
    </FieldFrame>
  );
}

// Selects the whole text, and again once the commit that focused the field
// is over: a field focused as it mounts receives its value only after the
// focus (the form's ref writes it), which would leave the caret at its end.
function selectAllOnFocus(event: FocusEvent<HTMLInputElement>): void {
  const input = event.currentTarget;
  input.select();
  queueMicrotask(() => {
    if (document.activeElement === input) input.select();
  });
}

// The typed text becomes a whole number whatever digit script it was typed in
// (Western, Eastern Arabic or Persian); an empty or non-numeric field gives
// NaN, which the schema refuses. A text input, because a browser's number
// input silently empties itself on any digit other than Western ones.
export function numberOfTyping(text: unknown): number {
  if (typeof text === 'number') return text;
  if (typeof text !== 'string') return NaN;
  const western = toWesternDigits(text.trim())
    .replace(/\u066b/g, '.')
    .replace(/^\u2212/, '-');
  if (!/^-?\d+(\.\d+)?$/.test(western)) return NaN;
  return Number(western);
}

export function NumberField({ name, label, hint }: BaseProps) {
  const { register } = useFormContext();
  return (
    <FieldFrame name={name} label={label} hint={hint}>
      {(control) => (
        <input
          {...control}
          {...register(name, { setValueAs: numberOfTyping })}
          type="text"
          dir="ltr"
          inputMode="numeric"
          autoComplete="off"
          className={INPUT_CLASS}
        />
      )}
    </FieldFrame>
  );
}

export interface SelectOption {
  value: string | number;
  label: ReactNode;
}

// A value the options do not list (a list still loading, an inactive doctor
// or category) stays an option of its own, named by `unlistedLabel`: a
// browser's select would otherwise show, and on blur write back, its first
// option, a value the user never chose.
export function SelectField({
  name,
  label,
  hint,
  options,
  numeric = false,
  dir,
  unlistedLabel = '…',
}: BaseProps & { options: SelectOption[]; numeric?: boolean; dir?: 'rtl' | 'ltr'; unlistedLabel?: ReactNode }) {
  const { register, control: formControl } = useFormContext();
  const current: unknown = useWatch({ control: formControl, name });
  const unlisted =
    (typeof current === 'string' && current !== '') || (typeof current === 'number' && !Number.isNaN(current))
      ? !options.some((option) => String(option.value) === String(current))
      : false;
  const shown = unlisted ? [...options, { value: current as string | number, label: unlistedLabel }] : options;
  const registration = register(
    name,
    numeric ? { setValueAs: (value: string) => (value === '' ? NaN : Number(value)) } : {},
  );
  // Options that arrive or go after the first draw leave the browser's choice
  // where it was; the form's value is put back on the element.
  const element = useRef<HTMLSelectElement | null>(null);
  const optionsKey = shown.map((option) => String(option.value)).join('\u0000');
  useLayoutEffect(() => {
    const select = element.current;
    const wanted =
      current === undefined || current === null || (typeof current === 'number' && Number.isNaN(current))
        ? ''
        : String(current);
    if (select && select.value !== wanted && optionsKey.split('\u0000').includes(wanted)) select.value = wanted;
  }, [current, optionsKey]);
  return (
    <FieldFrame name={name} label={label} hint={hint}>
      {(control) => (
        <select
          {...control}
          {...registration}
          ref={(node) => {
            element.current = node;
            registration.ref(node);
          }}
          dir={dir}
          className={INPUT_CLASS}
        >
          {shown.map((option) => (
            <option key={String(option.value)} value={option.value}>
              {option.label}
            </option>
          ))}
        </select>
      )}
    </FieldFrame>
  );
}

export function CheckboxField({ name, label, hint }: BaseProps) {
  const { register } = useFormContext();
  return (
    <FieldFrame name={name} label={label} hint={hint}>
      {(control) => <input {...control} {...register(name)} type="checkbox" className="size-4 self-start" />}
    </FieldFrame>
  );
}
