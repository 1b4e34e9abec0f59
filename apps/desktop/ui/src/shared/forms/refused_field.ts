// A refusal of the program that names the member of the input it refuses (as
// the command's arguments name it: "nameAr", "phones.0.label") belongs under
// that field of the form that sent it, as the form's own checks show theirs.
import { get, type FieldValues, type Path, type UseFormReturn } from 'react-hook-form';
import { toAppError } from '../../lib/client/app_error';
import { limitOf, withLimit } from '../../lib/i18n/limit_message';

// The member a refusal names and its message written as a form check's (its
// key, with the limit it names); null for a failure that names no member.
export function refusedField(failure: unknown): { member: string; message: string } | null {
  const error = toAppError(failure);
  const member = error.details.member;
  if (typeof member !== 'string' || member === '') return null;
  const key = `errors.${error.code}`;
  const limit = limitOf(error.details);
  return { member, message: limit === undefined ? key : withLimit(key, limit) };
}

// Shows a refusal under the field of `form` it names, marked invalid, and
// moves the focus there; false when it names none of the form's fields, for
// the caller to show as the form's alert. `fieldOf` gives the form's field of
// a member where the two differ (null for none).
export function showRefusalOnField<Values extends FieldValues>(
  form: UseFormReturn<Values, unknown, FieldValues>,
  failure: unknown,
  fieldOf: (member: string) => string | null = (member) => member,
): boolean {
  const refused = refusedField(failure);
  const field = refused ? fieldOf(refused.member) : null;
  if (!refused || !field || get(form.getValues(), field) === undefined) return false;
  form.setError(field as Path<Values>, { type: 'server', message: refused.message }, { shouldFocus: true });
  return true;
}
