// Shown by the start-up gates while a join waits: continue the download from
// where it stopped (or, for a join from a sync file, choose the file again
// and apply it), or put the half-joined data aside and start this computer
// afresh (the program restarts for that).
import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { BOOTSTRAP_KEY } from '../../app/bootstrap';
import { commands } from '../../app/client/command_client';
import { GateFrame } from '../../app/gates/GateFrame';
import { useErrorText } from '../../app/i18n/hooks';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { JoinProgressPanel } from './JoinProgressPanel';
import { JoinPausedNotice } from './JoinPausedNotice';
import type { JoinOutcome } from './join_types';
import { useJoinProgress } from './useJoinProgress';

export function JoinPendingScreen({ fromFile = false }: { fromFile?: boolean }) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const client = useQueryClient();
  const [running, setRunning] = useState(false);
  const [pausedShown, setPausedShown] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [discarding, setDiscarding] = useState(false);
  const progress = useJoinProgress(running);

  const resume = async () => {
    setRunning(true);
    setPausedShown(false);
    setError(null);
    try {
      const outcome = await commands.joinResume<JoinOutcome>();
      if (outcome.status === 'joined') await client.invalidateQueries({ queryKey: BOOTSTRAP_KEY });
      else setPausedShown(true);
    } catch (failure) {
      setError(errorText(failure));
      setPausedShown(true);
    } finally {
      setRunning(false);
    }
  };

  const continueFromFile = async () => {
    setRunning(true);
    setError(null);
    try {
      const picked = await commands.joinFilePick<unknown>(t('join.pickFile'));
      if (picked !== null) {
        await commands.joinFileApply('', '');
        await client.invalidateQueries({ queryKey: BOOTSTRAP_KEY });
      }
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setRunning(false);
    }
  };

  const discard = async () => {
    setDiscarding(true);
    setError(null);
    try {
      await commands.joinDiscard();
      await commands.appRestart();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setDiscarding(false);
    }
  };

  const stop = () => {
    commands.joinCancel().catch(() => undefined);
  };

  return (
    <GateFrame wide>
      <section data-gate="join-pending" className="flex flex-col gap-4">
        <div>
          <h1 className="text-2xl font-semibold text-slate-900">{t('join.resumeTitle')}</h1>
          <p className="mt-2 text-slate-600">{t('join.resumeBody')}</p>
        </div>
        {fromFile ? (
          <Callout tone="warning">
            <div data-join-file="" className="flex flex-wrap items-center justify-between gap-3">
              <p>{t('join.resumeFile')}</p>
              <Button busy={running} disabled={running} onClick={() => void continueFromFile()}>
                {t('join.progress.resume')}
              </Button>
            </div>
          </Callout>
        ) : running ? (
          <JoinProgressPanel progress={progress} onStop={stop} />
        ) : (
          pausedShown && <JoinPausedNotice busy={false} onResume={() => void resume()} />
        )}
        {error && <Callout tone="danger">{error}</Callout>}
        {!running && (
          <div className="border-t border-slate-200 pt-4">
            {confirming ? (
              <Callout tone="danger">
                <div data-join-discard="" className="flex flex-col gap-3">
                  <p>{t('join.discardConfirm')}</p>
                  <div className="flex flex-wrap gap-2">
                    <Button variant="danger" busy={discarding} disabled={discarding} onClick={() => void discard()}>
                      {t('join.discard')}
                    </Button>
                    <Button variant="secondary" disabled={discarding} onClick={() => setConfirming(false)}>
                      {t('common.cancel')}
                    </Button>
                  </div>
                </div>
              </Callout>
            ) : (
              <Button variant="ghost" onClick={() => setConfirming(true)}>
                {t('join.discard')}
              </Button>
            )}
          </div>
        )}
      </section>
    </GateFrame>
  );
}
