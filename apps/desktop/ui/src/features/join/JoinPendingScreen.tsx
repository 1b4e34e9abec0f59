// Shown by the start-up gates while a join waits: continue the download from
// where it stopped (or, for a join from a sync file, choose the file again
// and apply it), or put the half-joined data aside and start this computer
// afresh (the program restarts for that).
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { BOOTSTRAP_KEY } from '../../lib/session/bootstrap';
import { commands } from '../../lib/client/command_client';
import { GateFrame } from '../../lib/ui/GateFrame';
import { useErrorText } from '../../lib/i18n/hooks';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { refocusIfLost } from '../../shared/ui/focus_after';
import { JoinProgressPanel } from './JoinProgressPanel';
import { JoinPausedNotice } from './JoinPausedNotice';
import { joinOfflineText } from './join_failure';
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
  // Continue, Start over and Cancel each take away the button pressed: the
  // focus goes to what now stands in its place.
  const screenRoot = useRef<HTMLElement>(null);
  const focusLater = (selector: string) =>
    refocusIfLost(() => screenRoot.current?.querySelector<HTMLElement>(selector));
  // The heading held the focus only while a run went: once it stopped and
  // Continue is drawn again, Continue takes it back.
  const ranHere = useRef(false);
  useEffect(() => {
    if (running || !pausedShown || !ranHere.current) return;
    ranHere.current = false;
    const root = screenRoot.current;
    const active = document.activeElement;
    if (active !== document.body && active !== root?.querySelector('h1')) return;
    root?.querySelector<HTMLElement>('[data-join-paused] button')?.focus();
  }, [running, pausedShown]);

  const resume = async () => {
    focusLater('h1');
    setRunning(true);
    setPausedShown(false);
    setError(null);
    try {
      const outcome = await commands.joinResume<JoinOutcome>();
      if (outcome.status === 'joined') await client.invalidateQueries({ queryKey: BOOTSTRAP_KEY });
      else setPausedShown(true);
    } catch (failure) {
      setError(joinOfflineText(t, failure, t('join.progress.resume')) ?? errorText(failure));
      setPausedShown(true);
    } finally {
      setRunning(false);
      ranHere.current = true;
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
      <section ref={screenRoot} data-gate="join-pending" className="flex flex-col gap-4">
        <div>
          <h1 tabIndex={-1} className="text-2xl font-semibold text-slate-900">
            {t('join.resumeTitle')}
          </h1>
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
                    <Button
                      variant="secondary"
                      disabled={discarding}
                      onClick={() => {
                        setConfirming(false);
                        focusLater('[data-join-start-over]');
                      }}
                    >
                      {t('common.cancel')}
                    </Button>
                  </div>
                </div>
              </Callout>
            ) : (
              <Button
                variant="ghost"
                data-join-start-over=""
                onClick={() => {
                  setConfirming(true);
                  focusLater('[data-join-discard] button');
                }}
              >
                {t('join.discard')}
              </Button>
            )}
          </div>
        )}
      </section>
    </GateFrame>
  );
}
