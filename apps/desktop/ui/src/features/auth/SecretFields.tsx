// The new-secret fields shared by first-run setup and the owner's reset: the
// PIN/password switch (which empties both entries, since a PIN typed so far
// rarely makes a password) and the secret with its repeat.
import { useId } from 'react';
import { useFormContext, useWatch } from 'react-hook-form';
import { useTranslation } from 'react-i18next';
import { TextField } from '../../shared/forms/fields';

export type SecretKind = 'pin' | 'password';

export function SecretFields({ secretLabelKey }: { secretLabelKey: 'setup.secret' | 'auth.newSecret' }) {
  const { t } = useTranslation();
  const { setValue, control } = useFormContext();
  const labelId = useId();
  const kind = (useWatch({ control, name: 'secretKind' }) as SecretKind) ?? 'pin';

  const choose = (next: SecretKind) => {
    if (next === kind) return;
    setValue('secretKind', next);
    setValue('secret', '');
    setValue('secretConfirm', '');
  };

  const option = (value: SecretKind, labelKey: string) => (
    <button
      type="button"
      role="radio"
      aria-checked={kind === value}
      onClick={() => choose(value)}
      className={`flex-1 rounded-md px-3 py-1.5 text-sm font-medium ${
        kind === value ? 'bg-white text-slate-900 shadow-sm' : 'text-slate-600 hover:text-slate-900'
      }`}
    >
      {t(labelKey)}
    </button>
  );

  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-col gap-1">
        <span id={labelId} className="text-sm font-medium text-slate-700">
          {t('setup.secretKind')}
        </span>
        <div role="radiogroup" aria-labelledby={labelId} className="flex gap-1 rounded-lg bg-slate-100 p-1">
          {option('pin', 'setup.pin')}
          {option('password', 'setup.password')}
        </div>
      </div>
      <TextField
        name="secret"
        type="password"
        dir="ltr"
        autoComplete="new-password"
        inputMode={kind === 'pin' ? 'numeric' : undefined}
        label={t(secretLabelKey)}
        hint={t(kind === 'pin' ? 'setup.pinHint' : 'setup.passwordHint')}
      />
      <TextField
        name="secretConfirm"
        type="password"
        dir="ltr"
        autoComplete="new-password"
        inputMode={kind === 'pin' ? 'numeric' : undefined}
        label={t('setup.secretConfirm')}
      />
    </div>
  );
}
