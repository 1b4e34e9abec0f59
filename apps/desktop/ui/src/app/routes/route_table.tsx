// The 26 routes of the signed-in interface, each drawn in the layout's
// content area. Screens that are not built yet show their title and one line.
import { createRootRoute, createRoute, type AnyRoute } from '@tanstack/react-router';
import type { JSX } from 'react';
import { AuditScreen } from '../../features/audit/AuditScreen';
import { TrashScreen } from '../../features/trash/TrashScreen';
import { CategoriesScreen } from '../../features/categories/CategoriesScreen';
import { UsersScreen } from '../../features/users/UsersScreen';
import { SettingsScreen } from '../../features/settings/SettingsScreen';
import { BackupScreen } from '../../features/backup/BackupScreen';
import { CalendarScreen } from '../../features/calendar/CalendarScreen';
import { ConflictsScreen } from '../../features/conflicts/ConflictsScreen';
import { DuplicatesScreen } from '../../features/duplicates/DuplicatesScreen';
import { HomeScreen } from '../../features/home/HomeScreen';
import { MergeScreen } from '../../features/merge/MergeScreen';
import { NewPatientScreen } from '../../features/patients/NewPatientScreen';
import { PatientFileScreen } from '../../features/patients/PatientFileScreen';
import { PatientsScreen } from '../../features/patients/PatientsScreen';
import { StaffScreen } from '../../features/staff/StaffScreen';
import { SyncScreen } from '../../features/sync/SyncScreen';
import { TemplatesScreen } from '../../features/templates/TemplatesScreen';
import { NotAvailableYet } from '../../shared/ui/NotAvailableYet';
import { WaitingRoomScreen } from '../../features/queue/WaitingRoomScreen';
import { MyDayScreen } from '../../features/today/MyDayScreen';
import { VisitPage } from '../../features/visits/VisitPage';
import { MedicalFormScreen } from '../../features/medical/MedicalFormScreen';
import { AppLayout } from './AppLayout';
import { NotFound } from './NotFound';
import {
  validateMergeSearch,
  validateNewPatientSearch,
  validatePatientFileSearch,
  validateTodaySearch,
  validateVisitSearch,
} from './search_params';

type Search = Record<string, unknown>;

interface RouteEntry {
  path: string;
  screen: () => JSX.Element;
  validateSearch?: (search: Search) => object;
}

function notBuilt(titleKey: string): () => JSX.Element {
  const Screen = () => <NotAvailableYet titleKey={titleKey} />;
  Screen.displayName = `NotBuilt(${titleKey})`;
  return Screen;
}

export const ROUTES: RouteEntry[] = [
  { path: '/', screen: HomeScreen },
  { path: '/today', screen: MyDayScreen, validateSearch: validateTodaySearch },
  { path: '/calendar', screen: CalendarScreen },
  { path: '/queue', screen: WaitingRoomScreen },
  { path: '/patients', screen: PatientsScreen },
  { path: '/patients/new', screen: NewPatientScreen, validateSearch: validateNewPatientSearch },
  { path: '/patients/$id', screen: PatientFileScreen, validateSearch: validatePatientFileSearch },
  { path: '/visits/$id', screen: VisitPage, validateSearch: validateVisitSearch },
  { path: '/invoices/$id', screen: notBuilt('billing.invoices') },
  { path: '/duplicates', screen: DuplicatesScreen },
  { path: '/merge', screen: MergeScreen, validateSearch: validateMergeSearch },
  { path: '/categories', screen: CategoriesScreen },
  { path: '/users', screen: UsersScreen },
  { path: '/settings', screen: SettingsScreen },
  { path: '/settings/medical', screen: MedicalFormScreen },
  { path: '/settings/staff', screen: StaffScreen },
  { path: '/settings/templates', screen: TemplatesScreen },
  { path: '/trash', screen: TrashScreen },
  { path: '/audit', screen: AuditScreen },
  { path: '/backup', screen: BackupScreen },
  { path: '/data', screen: notBuilt('nav.dataio') },
  { path: '/sync', screen: SyncScreen },
  { path: '/help', screen: notBuilt('nav.help') },
  { path: '/about', screen: notBuilt('nav.about') },
  { path: '/conflicts', screen: ConflictsScreen },
  { path: '/issuer', screen: notBuilt('nav.issuer') },
];

// Builds the route tree: one root (the layout) over the 26 child routes.
export function buildRouteTree() {
  const root = createRootRoute({ component: AppLayout, notFoundComponent: NotFound });
  const children: AnyRoute[] = ROUTES.map((entry) =>
    createRoute({
      getParentRoute: () => root,
      path: entry.path,
      component: entry.screen,
      ...(entry.validateSearch ? { validateSearch: entry.validateSearch } : {}),
    }) as unknown as AnyRoute,
  );
  return root.addChildren(children);
}
