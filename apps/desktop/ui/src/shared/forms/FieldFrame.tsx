// The frame of one field of a schema form, its error taken from the form.
import type { ReactNode } from 'react';
import { FieldBox, type ControlProps } from './FieldBox';
import { useFieldError } from './useSchemaForm';

export { INPUT_CLASS, type ControlProps } from './FieldBox';

export function FieldFrame({
  name,
  label,
  hint,
  children,
}: {
  name: string;
  label: ReactNode;
  hint?: ReactNode;
  children: (control: ControlProps) => ReactNode;
}) {
  return (
    <FieldBox name={name} label={label} hint={hint} error={useFieldError(name)}>
      {children}
    </FieldBox>
  );
}
