// The help page (route /help): the built-in guide of the interface language
// for one audience, narrowed by a search, and the PDF guide of that language.
import { Search } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useLanguage } from '../../lib/i18n/hooks';
import { Button } from '../../shared/ui/Button';
import { helpGuide, matchingSections, type HelpAudienceName } from './help_guide';

const AUDIENCES: HelpAudienceName[] = ['reception', 'doctors'];

export function HelpScreen() {
  const { t } = useTranslation();
  const language = useLanguage();
  const guide = helpGuide(language);
  const [audience, setAudience] = useState<HelpAudienceName>('reception');
  const [search, setSearch] = useState('');
  const sections = matchingSections(guide.audiences[audience].sections, search);

  const openPdf = () => {
    // A missing guide leaves the page as it is.
    commands.helpOpenPdf(language === 'en' ? 'en' : 'ar').catch(() => undefined);
  };

  return (
    <div data-screen="help" className="mx-auto flex max-w-3xl flex-col gap-6">
      <header>
        <h1 className="text-2xl font-semibold text-slate-900">{t('help.title')}</h1>
        <p className="mt-1 text-slate-600">{guide.subtitle}</p>
      </header>
      <div className="flex flex-wrap items-center gap-3">
        <div
          role="tablist"
          aria-label={t('help.title')}
          className="flex rounded-md border border-slate-300 bg-white p-0.5"
        >
          {AUDIENCES.map((name) => (
            <button
              key={name}
              type="button"
              role="tab"
              id={`help-tab-${name}`}
              aria-selected={audience === name}
              aria-controls="help-sections"
              onClick={() => setAudience(name)}
              className={`rounded px-3 py-1 text-sm font-medium ${audience === name ? 'bg-[#1f5f8b] text-white' : 'text-slate-700 hover:bg-slate-100'}`}
            >
              {t(`help.${name}`)}
            </button>
          ))}
        </div>
        <label className="relative min-w-48 flex-1">
          <Search
            aria-hidden="true"
            className="pointer-events-none absolute start-2 top-1/2 size-4 -translate-y-1/2 text-slate-500"
          />
          <input
            autoComplete="off"
            type="search"
            value={search}
            onChange={(event) => setSearch(event.target.value)}
            placeholder={t('help.search')}
            aria-label={t('help.search')}
            className="w-full rounded-md border border-slate-300 py-1.5 pe-2 ps-8 text-sm"
          />
        </label>
        <Button variant="secondary" onClick={openPdf}>
          {t('help.openPdf')}
        </Button>
      </div>
      <div id="help-sections" role="tabpanel" aria-labelledby={`help-tab-${audience}`} className="flex flex-col gap-4">
        {sections.map((section) => (
          <section
            key={section.title}
            aria-label={section.title}
            className="rounded-xl border border-slate-200 bg-white p-5"
          >
            <h2 className="text-lg font-semibold text-slate-900">{section.title}</h2>
            <ol className="mt-2 list-decimal space-y-1 ps-6 text-slate-800">
              {section.steps.map((step) => (
                <li key={step}>{step}</li>
              ))}
            </ol>
          </section>
        ))}
      </div>
    </div>
  );
}
