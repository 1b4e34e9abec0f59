// The frame of the signed-in interface: the sidebar at the start side (right
// in Arabic, left in English) and the content area, scrolled on its own. A
// skip link leads past the menu to the content, each route names the
// document after itself, and a route change puts the focus on its heading.
import * as Tooltip from '@radix-ui/react-tooltip';
import { Link, Outlet, useRouterState } from '@tanstack/react-router';
import { KeyRound, Languages, Lock, LogOut } from 'lucide-react';
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { OwnSecretDialog } from '../../features/users/ChangeSecretDialog';
import { CrashNotice } from '../../features/support/CrashNotice';
import { PrintDialogHost } from '../../features/print/PrintDialogHost';
import { UpdateBanner } from '../../features/support/UpdateBanner';
import { useFormat } from '../../shared/format/useFormat';
import { Ltr } from '../../shared/ui/Ltr';
import { useBootstrap } from '../../lib/session/bootstrap';
import { useConflictsCounts } from '../../lib/cache/status_queries';
import { useBilingualText, useLanguage, useSetLanguage } from '../../lib/i18n/hooks';
import { LanguageSwitch } from '../../lib/i18n/LanguageSwitch';
import { refocusIfLost } from '../../shared/ui/focus_after';
import { FootMenu, SHORT_WINDOW, useMediaQuery } from './FootMenu';
import { DEFAULT_AUTO_LOCK_MINUTES, useSession } from '../../lib/session/SessionProvider';
import { useRouteFocus } from './route_focus';
import { ScreenTitleContext, useDocumentTitle } from '../../lib/routing/screen_title';
import { activeTarget, conflictsBadge, SIDEBAR, SIDEBAR_TARGETS } from './sidebar';

function Sidebar() {
  const { t } = useTranslation();
  const { data } = useBootstrap();
  const bilingual = useBilingualText();
  const path = useRouterState({ select: (state) => state.location.pathname });
  const active = activeTarget(path, SIDEBAR_TARGETS);
  const { data: counts } = useConflictsCounts();
  const badges = { conflicts: conflictsBadge(counts) };
  const format = useFormat();
  const clinicName = data ? bilingual(data.orgNameAr, data.orgNameEn) : '';

  return (
    <nav
      aria-label={t('nav.mainMenu')}
      className="flex h-full w-60 shrink-0 flex-col border-e border-slate-200 bg-white"
      data-testid="sidebar"
    >
      <div className="flex items-center gap-3 border-b border-slate-200 p-4">
        <img src="/logo.svg" alt="" className="size-9 shrink-0 rounded-lg" />
        <div className="min-w-0">
          <div className="truncate font-semibold text-slate-900">{clinicName}</div>
          <div className="text-xs text-slate-500">{t('app.name')}</div>
        </div>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto px-2 py-3">
        {SIDEBAR.map((group, index) => (
          <div key={group.headingKey ?? index} className="mb-3">
            {group.headingKey && (
              <div className="px-3 pb-1 pt-2 text-xs font-semibold uppercase tracking-wide text-slate-500">
                {t(group.headingKey)}
              </div>
            )}
            <ul>
              {group.entries.map((entry) => {
                const isActive = entry.to === active;
                const badge = entry.badge ? badges[entry.badge] : 0;
                const Icon = entry.icon;
                return (
                  <li key={entry.to}>
                    <Link
                      to={entry.to}
                      aria-current={isActive ? 'page' : undefined}
                      activeOptions={{ exact: true }}
                      className={`relative flex items-center gap-2.5 rounded-md px-3 py-1.5 text-sm ${
                        isActive
                          ? 'bg-sky-50 font-medium text-sky-900 before:absolute before:inset-y-1 before:start-0 before:w-1 before:rounded-full before:bg-sky-700'
                          : 'text-slate-700 hover:bg-slate-100'
                      }`}
                    >
                      <Icon aria-hidden="true" className="size-4 shrink-0" />
                      <span className="min-w-0 flex-1 truncate">{t(entry.labelKey)}</span>
                      {badge > 0 && (
                        <>
                          <span
                            aria-hidden="true"
                            dir="ltr"
                            className="rounded-full bg-amber-500 px-1.5 text-xs font-semibold text-white"
                          >
                            {format.number(badge)}
                          </span>
                          {/* A space of its own: the label and the count are read as two words. */}{' '}
                          <span className="sr-only">{t('nav.waiting', { count: badge, n: format.number(badge) })}</span>
                        </>
                      )}
                    </Link>
                  </li>
                );
              })}
            </ul>
          </div>
        ))}
      </div>
      <SidebarFoot />
    </nav>
  );
}

function SidebarFoot() {
  const { t } = useTranslation();
  const bilingual = useBilingualText();
  const { session, lock, logout } = useSession();
  const [changingSecret, setChangingSecret] = useState(false);
  const foot = useRef<HTMLDivElement>(null);
  const format = useFormat();
  // On a short window the foot is one row with a menu, so that every entry
  // of the menu above keeps its room.
  const short = useMediaQuery(SHORT_WINDOW);
  const language = useLanguage();
  const setLanguage = useSetLanguage();
  const otherLanguage = language === 'ar' ? 'en' : 'ar';
  const menuButton = () => foot.current?.querySelector<HTMLElement>('button[aria-haspopup="menu"]');
  if (!session) return null;
  const { user } = session;
  const displayName = bilingual(user.displayNameAr, user.displayNameEn) || user.username;
  const minutes = session.autoLockMinutes || DEFAULT_AUTO_LOCK_MINUTES;
  const button = 'inline-flex items-center gap-1.5 rounded-md px-2 py-1 text-sm text-slate-700 hover:bg-slate-100';

  if (short) {
    return (
      <div ref={foot} className="border-t border-slate-200 p-2">
        <FootMenu
          name={displayName}
          items={[
            { label: t('auth.lock'), icon: Lock, run: lock },
            { label: t('auth.logout'), icon: LogOut, run: () => void logout() },
            { label: t('auth.changeSecret'), icon: KeyRound, run: () => setChangingSecret(true) },
            {
              label: t(otherLanguage === 'ar' ? 'lang.ar' : 'lang.en'),
              icon: Languages,
              lang: otherLanguage,
              // The page is drawn again in the other language: the focus stays with the menu's button.
              run: () => void setLanguage(otherLanguage).then(() => refocusIfLost(menuButton)),
            },
          ]}
        />
        {changingSecret && (
          <OwnSecretDialog
            onClose={() => setChangingSecret(false)}
            // The menu's entry left with the menu: its button takes the focus back.
            whenOpenerGone={menuButton}
          />
        )}
      </div>
    );
  }

  return (
    <div className="border-t border-slate-200 p-3">
      <div className="truncate text-sm font-medium text-slate-900">{displayName}</div>
      <div className="truncate text-xs text-slate-500">
        <Ltr>{user.username}</Ltr>
      </div>
      <div className="mt-2 flex flex-wrap gap-1">
        <Tooltip.Provider delayDuration={300}>
          <Tooltip.Root>
            <Tooltip.Trigger asChild>
              <button type="button" className={button} onClick={lock}>
                <Lock aria-hidden="true" className="size-4" />
                {t('auth.lock')}
              </button>
            </Tooltip.Trigger>
            <Tooltip.Portal>
              <Tooltip.Content
                className="z-50 max-w-60 rounded-md bg-slate-900 px-2 py-1 text-xs text-white"
                sideOffset={4}
              >
                {t('auth.autoLockNote', { minutes: format.number(minutes) })}
              </Tooltip.Content>
            </Tooltip.Portal>
          </Tooltip.Root>
        </Tooltip.Provider>
        <button type="button" className={button} onClick={() => void logout()}>
          <LogOut aria-hidden="true" className="size-4 rtl:-scale-x-100" />
          {t('auth.logout')}
        </button>
        <button type="button" className={button} onClick={() => setChangingSecret(true)}>
          <KeyRound aria-hidden="true" className="size-4" />
          {t('auth.changeSecret')}
        </button>
      </div>
      <div className="mt-2">
        <LanguageSwitch />
      </div>
      {changingSecret && <OwnSecretDialog onClose={() => setChangingSecret(false)} />}
    </div>
  );
}

// The document's title: the screen's own name (useScreenTitle) or else the
// active menu entry's label, and the product's name.
function useRouteTitle(path: string, screenTitle: string | null) {
  const { t } = useTranslation();
  const entry = SIDEBAR.flatMap((group) => group.entries).find(
    (candidate) => candidate.to === activeTarget(path, SIDEBAR_TARGETS),
  );
  useDocumentTitle(screenTitle ?? (entry ? t(entry.labelKey) : null), t('app.name'));
}

export const MAIN_CONTENT_ID = 'main-content';

export function AppLayout() {
  const { t } = useTranslation();
  const path = useRouterState({ select: (state) => state.location.pathname });
  const [screenTitle, setScreenTitle] = useState<string | null>(null);
  useRouteTitle(path, screenTitle);
  const content = useRef<HTMLElement>(null);
  // The path once the new screen's script has arrived, so the old screen's heading is not the one focused.
  const shown = useRouterState({ select: (state) => state.resolvedLocation?.pathname ?? null });
  useRouteFocus(content, shown);
  return (
    <div className="flex h-screen overflow-hidden bg-slate-50">
      <a
        href={`#${MAIN_CONTENT_ID}`}
        onClick={(event) => {
          // The router owns the location hash: move the focus, not the route.
          event.preventDefault();
          document.getElementById(MAIN_CONTENT_ID)?.focus();
        }}
        className="fixed start-2 top-2 z-50 -translate-y-16 rounded-md bg-white px-3 py-2 text-sm font-medium text-sky-900 shadow focus:translate-y-0"
      >
        {t('nav.skipToContent')}
      </a>
      <Sidebar />
      <main
        ref={content}
        id={MAIN_CONTENT_ID}
        tabIndex={-1}
        className="min-w-0 flex-1 overflow-y-auto focus:outline-none"
        data-testid="content"
      >
        <div className="mx-auto w-full max-w-[72rem] p-6">
          <UpdateBanner onHome={path === '/'} />
          <CrashNotice />
          <ScreenTitleContext.Provider value={setScreenTitle}>
            <Outlet />
          </ScreenTitleContext.Provider>
        </div>
      </main>
      <PrintDialogHost />
    </div>
  );
}
