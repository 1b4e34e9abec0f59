// Said when a join stopped before everything arrived: what came is kept, and
// Continue takes the download up again.
import { useTranslation } from 'react-i18next';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';

export function JoinPausedNotice({ busy, onResume }: { busy: boolean; onResume: () => void }) {
  const { t } = useTranslation();
  return (
    <Callout tone="warning">
      <div data-join-paused="" className="flex flex-wrap items-center justify-between gap-3">
        <p>{t('join.progress.paused')}</p>
        <Button busy={busy} disabled={busy} onClick={onResume}>
          {t('join.progress.resume')}
        </Button>
      </div>
    </Callout>
  );
}
