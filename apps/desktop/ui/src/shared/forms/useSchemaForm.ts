// Forms tested against a schema on submission; after the first submission
// every change checks the whole form again, so errors clear and appear as
// the user types. Each field shows only the first failure of its checks.
import { zodResolver } from '@hookform/resolvers/zod';
import { useEffect } from 'react';
import { get, useForm, useFormContext, type DefaultValues, type FieldValues, type UseFormProps } from 'react-hook-form';
import { useTranslation } from 'react-i18next';
import type { z } from 'zod';
import { messageText } from '../../lib/i18n/limit_message';

export function useSchemaForm<Schema extends z.ZodType<FieldValues, FieldValues>>(
  schema: Schema,
  defaultValues: DefaultValues<z.input<Schema>>,
  options: Omit<UseFormProps<z.input<Schema>, unknown, z.output<Schema>>, 'resolver' | 'defaultValues'> = {},
) {
  const form = useForm<z.input<Schema>, unknown, z.output<Schema>>({
    mode: 'onSubmit',
    reValidateMode: 'onChange',
    criteriaMode: 'firstError',
    ...options,
    // The resolver's types lag the schema library's; the schema is checked above.
    resolver: zodResolver(schema as never) as never,
    defaultValues,
  });
  useEffect(() => {
    const subscription = form.watch(() => {
      if (form.formState.isSubmitted) void form.trigger();
    });
    return () => subscription.unsubscribe();
  }, [form]);
  return form;
}

// The text of a field's error: its message read as a translation key (with
// the limit it names), the message itself when the key has no text.
export function useFieldError(name: string): string | undefined {
  const { t } = useTranslation();
  const {
    formState: { errors },
  } = useFormContext();
  const message = (get(errors, name) as { message?: unknown } | undefined)?.message;
  return typeof message === 'string' && message ? messageText(t, message) : undefined;
}
