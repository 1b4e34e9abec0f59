// The new-secret fields shared by first-run setup and the owner's reset: the
// PIN/password switch (which empties both entries, since a PIN typed so far
// rarely makes a password) and the secret with its repeat.
import { useId } from 'react';
import { useFormContext, useWatch } from 'react-hook-form';
import { useTranslation } from 'react-i18next';
import { TextField } from '../../shared/forms/fields';
import { RadioButtons } from '../../shared/ui/RadioButtons';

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

  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-col gap-1">
        <span id={labelId} className="text-sm font-medium text-slate-700">
          {t('setup.secretKind')}
        </span>
        <RadioButtons<SecretKind>
          aria-labelledby={labelId}
          value={kind}
          onChange={choose}
          className="flex gap-1 rounded-lg bg-slate-100 p-1"
          options={[
            { value: 'pin', label: t('setup.pin') },
            { value: 'password', label: t('setup.password') },
          ]}
          optionClassName={(checked) =>
            `flex-1 rounded-md px-3 py-1.5 text-sm font-medium ${checked ? 'bg-white text-slate-900 shadow-sm' : 'text-slate-700 hover:text-slate-900'}`
          }
        />
      </div>
      <TextField
        name="secret"
        type="password"
        dir="ltr"
        inputMode={kind === 'pin' ? 'numeric' : undefined}
        label={t(secretLabelKey)}
        hint={t(kind === 'pin' ? 'setup.pinHint' : 'setup.passwordHint')}
      />
      <TextField
        name="secretConfirm"
        type="password"
        dir="ltr"
        inputMode={kind === 'pin' ? 'numeric' : undefined}
        label={t('setup.secretConfirm')}
      />
    </div>
  );
}
