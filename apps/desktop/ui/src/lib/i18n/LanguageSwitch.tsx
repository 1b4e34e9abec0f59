// The small button that switches to the other language, named by what it
// shows: the other language's own name.
import { Languages } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useLanguage, useSetLanguage } from './hooks';

export function LanguageSwitch() {
  const { t } = useTranslation();
  const language = useLanguage();
  const setLanguage = useSetLanguage();
  const other = language === 'ar' ? 'en' : 'ar';
  return (
    <button
      type="button"
      className="inline-flex items-center gap-1.5 rounded-md px-2 py-1 text-sm text-slate-700 hover:bg-slate-100 hover:text-slate-900"
      onClick={() => void setLanguage(other)}
    >
      <Languages aria-hidden="true" className="size-4" />
      <span lang={other}>{t(other === 'ar' ? 'lang.ar' : 'lang.en')}</span>
    </button>
  );
}
