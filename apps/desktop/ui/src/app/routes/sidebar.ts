// The sidebar's entries and the rule that marks the active one: an entry
// matches its own path and everything below it ("/" only itself); of the
// matching entries the one with the longest target wins, so the settings
// sub-pages mark only their own entry.
import {
  Armchair,
  CalendarDays,
  CircleHelp,
  CircleUserRound,
  ClipboardList,
  Copy,
  DatabaseBackup,
  FileSpreadsheet,
  Hash,
  History,
  House,
  Info,
  MessageSquareText,
  RefreshCw,
  Settings,
  Stethoscope,
  Sun,
  Tags,
  Trash2,
  TriangleAlert,
  Users,
  type LucideIcon,
} from 'lucide-react';

export interface SidebarEntry {
  to: string;
  labelKey: string;
  icon: LucideIcon;
  badge?: 'conflicts';
}

export interface SidebarGroup {
  headingKey?: string;
  entries: SidebarEntry[];
}

export const SIDEBAR: SidebarGroup[] = [
  {
    entries: [
      { to: '/', labelKey: 'nav.home', icon: House },
      { to: '/today', labelKey: 'nav.today', icon: Sun },
      { to: '/calendar', labelKey: 'nav.calendar', icon: CalendarDays },
      { to: '/queue', labelKey: 'nav.queue', icon: Armchair },
      { to: '/patients', labelKey: 'nav.patients', icon: CircleUserRound },
    ],
  },
  {
    headingKey: 'nav.sectionData',
    entries: [
      { to: '/duplicates', labelKey: 'nav.duplicates', icon: Copy },
      { to: '/categories', labelKey: 'nav.categories', icon: Tags },
      { to: '/trash', labelKey: 'nav.trash', icon: Trash2 },
      { to: '/audit', labelKey: 'nav.audit', icon: History },
      { to: '/sync', labelKey: 'nav.sync', icon: RefreshCw },
      { to: '/conflicts', labelKey: 'nav.conflicts', icon: TriangleAlert, badge: 'conflicts' },
      { to: '/data', labelKey: 'nav.dataio', icon: FileSpreadsheet },
      { to: '/backup', labelKey: 'nav.backup', icon: DatabaseBackup },
    ],
  },
  {
    headingKey: 'nav.sectionAdmin',
    entries: [
      { to: '/users', labelKey: 'nav.users', icon: Users },
      { to: '/issuer', labelKey: 'nav.issuer', icon: Hash },
      { to: '/settings/staff', labelKey: 'nav.staff', icon: Stethoscope },
      { to: '/settings/medical', labelKey: 'nav.medicalForm', icon: ClipboardList },
      { to: '/settings/templates', labelKey: 'nav.templates', icon: MessageSquareText },
      { to: '/settings', labelKey: 'nav.settings', icon: Settings },
      { to: '/help', labelKey: 'nav.help', icon: CircleHelp },
      { to: '/about', labelKey: 'nav.about', icon: Info },
    ],
  },
];

function matches(target: string, path: string): boolean {
  if (target === '/') return path === '/';
  return path === target || path.startsWith(target + '/');
}

// Returns the target of the active entry for `path`, or null when none matches.
export function activeTarget(path: string, targets: readonly string[]): string | null {
  const current = path.toLowerCase();
  let best: string | null = null;
  for (const target of targets) {
    if (!matches(target.toLowerCase(), current)) continue;
    if (best === null || target.length > best.length) best = target;
  }
  return best;
}

export const SIDEBAR_TARGETS: readonly string[] = SIDEBAR.flatMap((group) => group.entries.map((entry) => entry.to));

// The badge of the conflicts entry: schedule and number conflicts only.
export function conflictsBadge(counts: { schedule?: number | null; numbers?: number | null } | undefined): number {
  return (counts?.schedule ?? 0) + (counts?.numbers ?? 0);
}
