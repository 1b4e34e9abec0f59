// A new recovery code, shown once at the foot of the security card: the
// framed block is all that prints; Close forgets the code.
import { Printer } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { Button } from '../../shared/ui/Button';

export function NewCodePanel({ code, onClose }: { code: string; onClose: () => void }) {
  const { t } = useTranslation();
  // The panel opens at the card's foot, often below the window: bring it in.
  const panel = useRef<HTMLDivElement>(null);
  useEffect(() => {
    panel.current?.scrollIntoView?.({ block: 'nearest' });
  }, []);
  return (
    <div ref={panel} className="flex flex-col gap-3" data-testid="new-code-panel">
      <div data-print-area="" data-testid="new-code" className="rounded-xl border-2 border-slate-900 bg-white p-5">
        <h3 className="mb-3 text-base font-semibold text-slate-900">{t('security.newCodeTitle')}</h3>
        <ol dir="ltr" className="grid grid-cols-3 gap-2 min-[56rem]:grid-cols-6" aria-label={t('security.newCodeTitle')}>
          {code.split('-').map((group, index) => (
            <li key={index} className="flex justify-center rounded-lg border border-slate-300 px-2 py-3">
              <span className="font-mono text-2xl font-semibold tracking-[0.2em] text-slate-900">{group}</span>
            </li>
          ))}
        </ol>
        <p className="mt-4 text-sm text-slate-700">{t('security.newCodeWarn')}</p>
      </div>
      <div data-no-print="" className="flex flex-wrap gap-2">
        <Button variant="secondary" icon={<Printer aria-hidden="true" className="size-4" />} onClick={() => window.print()}>
          {t('recovery.print')}
        </Button>
        <Button variant="secondary" onClick={onClose}>
          {t('common.close')}
        </Button>
      </div>
    </div>
  );
}
