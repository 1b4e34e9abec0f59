// The 26 routes of the signed-in interface, each drawn in the layout's
// content area. Screens that are not built yet show their title and one line.
// Each screen is its own script, loaded when its route is first matched: the
// sign-in and first-run screens carry none of them.
import type { QueryClient } from '@tanstack/react-query';
import {
  createRootRouteWithContext,
  createRoute,
  lazyRouteComponent,
  type AnyRoute,
  type RouteComponent,
} from '@tanstack/react-router';
import { allPaymentMethodsQuery, numberingQuery } from '../../features/billing/billing_settings_data';
import { printersQuery, printLogoQuery, printSettingsQuery } from '../../features/print/print_environment';
import { escrowOverviewQuery } from '../../features/security/escrow_overview';
import { clinicSettingsQuery } from '../../shared/settings/queries';
import '../cache/refresh_groups';
import { AppLayout } from './AppLayout';
import { NotFound } from './NotFound';
import {
  validateMergeSearch,
  validateNewPatientSearch,
  validatePatientFileSearch,
  validateSettingsSearch,
  validateTodaySearch,
  validateVisitSearch,
} from '../../lib/routing/search_params';

type Search = Record<string, unknown>;

// What the routes may use before their screen is drawn: the interface's
// query cache and whether the signed-in user is the owner. Absent while the
// router first matches its address, before anyone is signed in.
export interface RouterContext {
  queryClient?: QueryClient;
  isOwner?: boolean;
}

interface RouteEntry {
  path: string;
  screen: RouteComponent;
  validateSearch?: (search: Search) => object;
  // The answers the screen waits on before it draws, asked for as soon as the
  // route is wanted (the pointer on its link, the link focused), so that they
  // come while its code does and not each after the one before.
  prefetch?: (queryClient: QueryClient, isOwner: boolean) => void;
}

// The settings draw their cards once the clinic settings are in, and each
// card then asks for its own; the security card waits on the service.
function prefetchSettings(queryClient: QueryClient, isOwner: boolean) {
  void queryClient.prefetchQuery(clinicSettingsQuery());
  void queryClient.prefetchQuery(allPaymentMethodsQuery());
  void queryClient.prefetchQuery(numberingQuery());
  void queryClient.prefetchQuery(printSettingsQuery());
  void queryClient.prefetchQuery(printLogoQuery());
  void queryClient.prefetchQuery(printersQuery());
  if (isOwner) void queryClient.prefetchQuery(escrowOverviewQuery());
}

export const ROUTES: RouteEntry[] = [
  { path: '/', screen: lazyRouteComponent(() => import('../../pages/HomeScreen'), 'HomeScreen') },
  {
    path: '/today',
    screen: lazyRouteComponent(() => import('../../pages/MyDayScreen'), 'MyDayScreen'),
    validateSearch: validateTodaySearch,
  },
  { path: '/calendar', screen: lazyRouteComponent(() => import('../../pages/CalendarScreen'), 'CalendarScreen') },
  { path: '/queue', screen: lazyRouteComponent(() => import('../../pages/WaitingRoomScreen'), 'WaitingRoomScreen') },
  {
    path: '/patients',
    screen: lazyRouteComponent(() => import('../../features/patients/PatientsScreen'), 'PatientsScreen'),
  },
  {
    path: '/patients/new',
    screen: lazyRouteComponent(() => import('../../features/patients/NewPatientScreen'), 'NewPatientScreen'),
    validateSearch: validateNewPatientSearch,
  },
  {
    path: '/patients/$id',
    screen: lazyRouteComponent(() => import('../../pages/PatientFileScreen'), 'PatientFileScreen'),
    validateSearch: validatePatientFileSearch,
  },
  {
    path: '/visits/$id',
    screen: lazyRouteComponent(() => import('../../pages/VisitPage'), 'VisitPage'),
    validateSearch: validateVisitSearch,
  },
  { path: '/invoices/$id', screen: lazyRouteComponent(() => import('../../pages/InvoiceScreen'), 'InvoiceScreen') },
  {
    path: '/duplicates',
    screen: lazyRouteComponent(() => import('../../features/duplicates/DuplicatesScreen'), 'DuplicatesScreen'),
  },
  {
    path: '/merge',
    screen: lazyRouteComponent(() => import('../../features/merge/MergeScreen'), 'MergeScreen'),
    validateSearch: validateMergeSearch,
  },
  {
    path: '/categories',
    screen: lazyRouteComponent(() => import('../../features/categories/CategoriesScreen'), 'CategoriesScreen'),
  },
  { path: '/users', screen: lazyRouteComponent(() => import('../../features/users/UsersScreen'), 'UsersScreen') },
  {
    path: '/settings',
    screen: lazyRouteComponent(() => import('../../pages/SettingsScreen'), 'SettingsScreen'),
    validateSearch: validateSettingsSearch,
    prefetch: prefetchSettings,
  },
  {
    path: '/settings/medical',
    screen: lazyRouteComponent(() => import('../../features/medical/MedicalFormScreen'), 'MedicalFormScreen'),
  },
  {
    path: '/settings/staff',
    screen: lazyRouteComponent(() => import('../../features/staff/StaffScreen'), 'StaffScreen'),
  },
  {
    path: '/settings/templates',
    screen: lazyRouteComponent(() => import('../../pages/TemplatesScreen'), 'TemplatesScreen'),
  },
  { path: '/trash', screen: lazyRouteComponent(() => import('../../features/trash/TrashScreen'), 'TrashScreen') },
  { path: '/audit', screen: lazyRouteComponent(() => import('../../features/audit/AuditScreen'), 'AuditScreen') },
  { path: '/backup', screen: lazyRouteComponent(() => import('../../features/backup/BackupScreen'), 'BackupScreen') },
  { path: '/data', screen: lazyRouteComponent(() => import('../../features/dataio/DataScreen'), 'DataScreen') },
  { path: '/sync', screen: lazyRouteComponent(() => import('../../features/sync/SyncScreen'), 'SyncScreen') },
  { path: '/help', screen: lazyRouteComponent(() => import('../../features/support/HelpScreen'), 'HelpScreen') },
  { path: '/about', screen: lazyRouteComponent(() => import('../../features/support/AboutScreen'), 'AboutScreen') },
  {
    path: '/conflicts',
    screen: lazyRouteComponent(() => import('../../features/conflicts/ConflictsScreen'), 'ConflictsScreen'),
  },
  { path: '/issuer', screen: lazyRouteComponent(() => import('../../features/issuer/IssuerScreen'), 'IssuerScreen') },
];

// Builds the route tree: one root (the layout) over the 26 child routes.
export function buildRouteTree() {
  const root = createRootRouteWithContext<RouterContext>()({ component: AppLayout, notFoundComponent: NotFound });
  const children: AnyRoute[] = ROUTES.map(
    ({ prefetch, ...entry }) =>
      createRoute({
        getParentRoute: () => root,
        path: entry.path,
        component: entry.screen,
        ...(entry.validateSearch ? { validateSearch: entry.validateSearch } : {}),
        // Started, never awaited: the screen shows its own waiting state.
        ...(prefetch
          ? {
              loader: ({ context }: { context: RouterContext }) => {
                if (context.queryClient) prefetch(context.queryClient, context.isOwner === true);
              },
            }
          : {}),
      }) as unknown as AnyRoute,
  );
  return root.addChildren(children);
}
