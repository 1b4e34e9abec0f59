// The bodies of the wizard's first three steps; the fourth is the shared
// preference fields.
import { useFormContext } from 'react-hook-form';
import { useTranslation } from 'react-i18next';
import { useLanguage, useSetLanguage } from '../../../lib/i18n/hooks';
import type { Language } from '../../../lib/i18n/types';
import { TextField } from '../../../shared/forms/fields';
import { Button } from '../../../shared/ui/Button';
import { RadioButtons } from '../../../shared/ui/RadioButtons';
import { SecretFields } from '../SecretFields';

function Intro({ textKey }: { textKey: string }) {
  const { t } = useTranslation();
  return <p className="text-slate-600">{t(textKey)}</p>;
}

export function LanguageStep({ onRestore, onJoin }: { onRestore: () => void; onJoin: () => void }) {
  const { t } = useTranslation();
  const language = useLanguage();
  const setLanguage = useSetLanguage();
  const { setValue } = useFormContext();
  const pick = (next: Language) => {
    setValue('language', next);
    void setLanguage(next);
  };
  return (
    <div className="flex flex-col gap-4">
      <Intro textKey="setup.welcome" />
      <div className="flex flex-col items-start gap-1">
        <Button variant="link" onClick={onRestore}>
          {t('backup.restore.fromBackup')}
        </Button>
        <Button variant="link" onClick={onJoin}>
          {t('join.link')}
        </Button>
      </div>
      <RadioButtons<Language>
        aria-label={t('lang.label')}
        value={language}
        onChange={pick}
        className="flex gap-3"
        options={[
          { value: 'ar', label: t('lang.ar'), lang: 'ar' },
          { value: 'en', label: t('lang.en'), lang: 'en' },
        ]}
        optionClassName={(checked) =>
          `flex-1 rounded-lg border-2 px-4 py-4 text-lg font-medium ${
            checked
              ? 'border-[#1f5f8b] bg-sky-50 text-[#1f5f8b]'
              : 'border-slate-200 bg-white text-slate-700 hover:border-slate-300'
          }`
        }
      />
    </div>
  );
}

export function ClinicStep() {
  const { t } = useTranslation();
  return (
    <div className="flex flex-col gap-4">
      <Intro textKey="setup.clinicIntro" />
      <TextField name="orgNameAr" dir="rtl" autoFocus label={t('common.nameAr')} />
      <TextField name="orgNameEn" dir="ltr" label={t('common.nameEn')} />
      <TextField name="deviceName" label={t('setup.deviceName')} hint={t('setup.deviceNameHint')} />
      <TextField
        name="fileNumberStart"
        dir="ltr"
        inputMode="numeric"
        label={t('setup.fileNumberStart')}
        hint={t('setup.fileNumberStartHint')}
      />
    </div>
  );
}

export function OwnerStep() {
  const { t } = useTranslation();
  return (
    <div className="flex flex-col gap-4">
      <Intro textKey="setup.ownerIntro" />
      <TextField
        name="username"
        dir="ltr"
        spellCheck={false}
        autoFocus
        label={t('setup.username')}
        hint={t('setup.usernameHint')}
      />
      <TextField name="displayNameAr" dir="rtl" label={t('setup.displayNameAr')} />
      <TextField name="displayNameEn" dir="ltr" label={t('setup.displayNameEn')} />
      <SecretFields secretLabelKey="setup.secret" />
    </div>
  );
}

export function PreferencesIntro() {
  return <Intro textKey="setup.preferencesIntro" />;
}
