// A form element bound to a schema form: submitting runs the checks and,
// when they pass, hands the parsed values to onValid.
import type { ReactNode } from 'react';
import { FormProvider, type FieldValues, type SubmitHandler, type UseFormReturn } from 'react-hook-form';

export function SchemaForm<Input extends FieldValues, Output extends FieldValues>({
  form,
  onValid,
  children,
  className,
  id,
}: {
  form: UseFormReturn<Input, unknown, Output>;
  onValid: SubmitHandler<Output>;
  children: ReactNode;
  className?: string;
  // Lets a submit button outside the form (a dialog's footer) name it.
  id?: string;
}) {
  return (
    <FormProvider {...form}>
      <form
        autoComplete="off"
        id={id}
        noValidate
        className={className}
        onSubmit={(event) => void form.handleSubmit(onValid)(event)}
      >
        {children}
      </form>
    </FormProvider>
  );
}
