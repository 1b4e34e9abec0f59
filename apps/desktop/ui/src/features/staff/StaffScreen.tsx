// The staff settings screen (route /settings/staff): doctors, chairs, days
// off and the procedure catalogue, one tab at a time, doctors first.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ChairsTab } from './ChairsTab';
import { DoctorsTab } from './DoctorsTab';
import { ExceptionsTab } from './ExceptionsTab';
import { ProceduresTab } from './ProceduresTab';

const TABS = [
  { key: 'doctors', panel: DoctorsTab },
  { key: 'chairs', panel: ChairsTab },
  { key: 'exceptions', panel: ExceptionsTab },
  { key: 'procedures', panel: ProceduresTab },
] as const;

type TabKey = (typeof TABS)[number]['key'];

export function StaffScreen() {
  const { t } = useTranslation();
  const [selected, setSelected] = useState<TabKey>('doctors');
  const Panel = TABS.find((tab) => tab.key === selected)!.panel;
  return (
    <div data-screen="staff" className="mx-auto flex max-w-6xl flex-col gap-4">
      <header>
        <h1 className="text-2xl font-semibold text-slate-900">{t('staff.title')}</h1>
        <p className="mt-1 text-slate-600">{t('staff.intro')}</p>
      </header>
      <div role="tablist" className="flex flex-wrap gap-1 border-b border-slate-200">
        {TABS.map((tab) => (
          <button
            key={tab.key}
            type="button"
            role="tab"
            id={`staff-tab-${tab.key}`}
            aria-selected={selected === tab.key}
            aria-controls="staff-panel"
            onClick={() => setSelected(tab.key)}
            className="-mb-px border-b-2 border-transparent px-3 py-2 text-sm font-medium text-slate-600 hover:text-slate-900 aria-selected:border-[#1f5f8b] aria-selected:text-[#1f5f8b]"
          >
            {t(`staff.tabs.${tab.key}`)}
          </button>
        ))}
      </div>
      <div role="tabpanel" id="staff-panel" aria-labelledby={`staff-tab-${selected}`}>
        <Panel />
      </div>
    </div>
  );
}
