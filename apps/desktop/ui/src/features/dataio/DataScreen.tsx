// The Data screen: export, re-import and migration, one tab each. Only the
// selected tab's pane exists; the chosen tab and the migration wizard are
// kept while the screen is left, as the native import session stays until
// the next pick or a cancel.
import { useTranslation } from 'react-i18next';
import { PageHeader } from '../../shared/ui/PageHeader';
import { TabStrip } from '../../shared/ui/TabStrip';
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
      <TabStrip
        tabs={DATA_TABS}
        selected={tab}
        onSelect={setTab}
        idOf={tabId}
        controls="dataio-pane"
        label={(name) => t(`dataio.tabs.${name}`)}
      />
      <div id="dataio-pane" role="tabpanel" aria-labelledby={tabId(tab)} data-tab={tab}>
        <TabPane key={tab} tab={tab} />
      </div>
    </div>
  );
}
