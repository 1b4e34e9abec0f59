// The notice of a crash record left by an earlier run: only its presence
// counts. Dismissing deletes the record and clears the cached answer.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useNavigate } from '@tanstack/react-router';
import { useTranslation } from 'react-i18next';
import { DIAG_CRASH_KEY, diagCrashQuery } from '../../lib/cache/first_queries';
import { commands } from '../../lib/client/command_client';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { headingOf, refocusIfLost } from '../../shared/ui/focus_after';

export function CrashNotice() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const client = useQueryClient();
  const { data: crash } = useQuery(diagCrashQuery());

  if (crash === null || crash === undefined) return null;

  const dismiss = () => {
    commands.diagDismissCrash().then(
      () => {
        client.setQueryData(DIAG_CRASH_KEY, null);
        // The notice and its button are gone: the screen's title takes the focus.
        refocusIfLost(() => headingOf(document.querySelector<HTMLElement>('main')));
      },
      () => undefined,
    );
  };

  return (
    <div className="px-4 pt-3" data-testid="crash-notice">
      <Callout tone="warning">
        <div className="flex flex-wrap items-center justify-between gap-3">
          <p className="min-w-0 flex-1">{t('diagnostics.crash')}</p>
          <div className="flex flex-wrap gap-2">
            <Button variant="secondary" onClick={() => void navigate({ to: '/about' })}>
              {t('diagnostics.title')}
            </Button>
            <Button variant="ghost" onClick={dismiss}>
              {t('diagnostics.hideCrash')}
            </Button>
          </div>
        </div>
      </Callout>
    </div>
  );
}
