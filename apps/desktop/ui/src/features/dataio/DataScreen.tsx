// The Data screen: export, re-import and migration, one tab each. Only the
// selected tab's pane exists; the chosen tab and the migration wizard are
// kept while the screen is left, as the native import session stays until
// the next pick or a cancel.
import { useTranslation } from 'react-i18next';
import { PageHeader } from '../../shared/ui/PageHeader';
import { ExportPane } from './ExportPane';
import { useKeptState } from './kept_state';
import { MigrateWizard } from './migrate/MigrateWizard';
import { ReimportPane } from './ReimportPane';

export const DATA_TABS = ['export', 'reimport', 'migrate'] as const;
export type DataTab = (typeof DATA_TABS)[number];

function TabPane({ tab }: { tab: DataTab }) {
  if (tab === 'export') return <ExportPane />;
  if (tab === 'reimport') return <ReimportPane />;
  return <MigrateWizard />;
}

export function DataScreen() {
  const { t } = useTranslation();
  const [tab, setTab] = useKeptState<DataTab>('screen', 'tab', 'export');
  const tabId = (name: DataTab) => `dataio-tab-${name}`;
  return (
    <div className="flex flex-col gap-4">
      <PageHeader title={t('dataio.title')} description={t('dataio.hint')} />
      <div role="tablist" className="flex flex-wrap gap-1 border-b border-slate-200">
        {DATA_TABS.map((name) => (
          <button
            key={name}
            id={tabId(name)}
            type="button"
            role="tab"
            aria-selected={tab === name}
            aria-controls="dataio-pane"
            tabIndex={tab === name ? 0 : -1}
            onClick={() => setTab(name)}
            onKeyDown={(event) => {
              const step = event.key === 'ArrowRight' ? 1 : event.key === 'ArrowLeft' ? -1 : 0;
              if (!step) return;
              // Arrows follow the reading direction.
              const rtl = document.documentElement.dir === 'rtl';
              const index = DATA_TABS.indexOf(name);
              const next = DATA_TABS[(index + (rtl ? -step : step) + DATA_TABS.length) % DATA_TABS.length];
              setTab(next);
              document.getElementById(tabId(next))?.focus();
            }}
            className={`rounded-t-md px-3 py-2 text-sm ${tab === name ? 'border-b-2 border-[#1f5f8b] font-medium text-[#1f5f8b]' : 'text-slate-600 hover:bg-slate-100'}`}
          >
            {t(`dataio.tabs.${name}`)}
          </button>
        ))}
      </div>
      <div id="dataio-pane" role="tabpanel" aria-labelledby={tabId(tab)} data-tab={tab}>
        <TabPane key={tab} tab={tab} />
      </div>
    </div>
  );
}
