// The 26 routes of the signed-in interface, each drawn in the layout's
// content area. Screens that are not built yet show their title and one line.
// Each screen is its own script, loaded when its route is first matched: the
// sign-in and first-run screens carry none of them.
import { createRootRoute, createRoute, lazyRouteComponent, type AnyRoute, type RouteComponent } from '@tanstack/react-router';
import { AppLayout } from './AppLayout';
import { NotFound } from './NotFound';
import {
  validateMergeSearch,
  validateNewPatientSearch,
  validatePatientFileSearch,
  validateTodaySearch,
  validateVisitSearch,
} from '../../lib/routing/search_params';

type Search = Record<string, unknown>;

interface RouteEntry {
  path: string;
  screen: RouteComponent;
  validateSearch?: (search: Search) => object;
}

export const ROUTES: RouteEntry[] = [
  { path: '/', screen: lazyRouteComponent(() => import('../../pages/HomeScreen'), 'HomeScreen') },
  { path: '/today', screen: lazyRouteComponent(() => import('../../pages/MyDayScreen'), 'MyDayScreen'), validateSearch: validateTodaySearch },
  { path: '/calendar', screen: lazyRouteComponent(() => import('../../pages/CalendarScreen'), 'CalendarScreen') },
  { path: '/queue', screen: lazyRouteComponent(() => import('../../pages/WaitingRoomScreen'), 'WaitingRoomScreen') },
  { path: '/patients', screen: lazyRouteComponent(() => import('../../features/patients/PatientsScreen'), 'PatientsScreen') },
  { path: '/patients/new', screen: lazyRouteComponent(() => import('../../features/patients/NewPatientScreen'), 'NewPatientScreen'), validateSearch: validateNewPatientSearch },
  { path: '/patients/$id', screen: lazyRouteComponent(() => import('../../pages/PatientFileScreen'), 'PatientFileScreen'), validateSearch: validatePatientFileSearch },
  { path: '/visits/$id', screen: lazyRouteComponent(() => import('../../pages/VisitPage'), 'VisitPage'), validateSearch: validateVisitSearch },
  { path: '/invoices/$id', screen: lazyRouteComponent(() => import('../../pages/InvoiceScreen'), 'InvoiceScreen') },
  { path: '/duplicates', screen: lazyRouteComponent(() => import('../../features/duplicates/DuplicatesScreen'), 'DuplicatesScreen') },
  { path: '/merge', screen: lazyRouteComponent(() => import('../../features/merge/MergeScreen'), 'MergeScreen'), validateSearch: validateMergeSearch },
  { path: '/categories', screen: lazyRouteComponent(() => import('../../features/categories/CategoriesScreen'), 'CategoriesScreen') },
  { path: '/users', screen: lazyRouteComponent(() => import('../../features/users/UsersScreen'), 'UsersScreen') },
  { path: '/settings', screen: lazyRouteComponent(() => import('../../pages/SettingsScreen'), 'SettingsScreen') },
  { path: '/settings/medical', screen: lazyRouteComponent(() => import('../../features/medical/MedicalFormScreen'), 'MedicalFormScreen') },
  { path: '/settings/staff', screen: lazyRouteComponent(() => import('../../features/staff/StaffScreen'), 'StaffScreen') },
  { path: '/settings/templates', screen: lazyRouteComponent(() => import('../../pages/TemplatesScreen'), 'TemplatesScreen') },
  { path: '/trash', screen: lazyRouteComponent(() => import('../../features/trash/TrashScreen'), 'TrashScreen') },
  { path: '/audit', screen: lazyRouteComponent(() => import('../../features/audit/AuditScreen'), 'AuditScreen') },
  { path: '/backup', screen: lazyRouteComponent(() => import('../../features/backup/BackupScreen'), 'BackupScreen') },
  { path: '/data', screen: lazyRouteComponent(() => import('../../features/dataio/DataScreen'), 'DataScreen') },
  { path: '/sync', screen: lazyRouteComponent(() => import('../../features/sync/SyncScreen'), 'SyncScreen') },
  { path: '/help', screen: lazyRouteComponent(() => import('../../features/support/HelpScreen'), 'HelpScreen') },
  { path: '/about', screen: lazyRouteComponent(() => import('../../features/support/AboutScreen'), 'AboutScreen') },
  { path: '/conflicts', screen: lazyRouteComponent(() => import('../../features/conflicts/ConflictsScreen'), 'ConflictsScreen') },
  { path: '/issuer', screen: lazyRouteComponent(() => import('../../features/issuer/IssuerScreen'), 'IssuerScreen') },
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
