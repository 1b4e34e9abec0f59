// A gate screen that is not built yet: its title and one line, in the frame.
import { useTranslation } from 'react-i18next';
import { GateFrame } from '../../lib/ui/GateFrame';

export function GatePlaceholder({ gate, titleKey, wide = false }: { gate: string; titleKey: string; wide?: boolean }) {
  const { t } = useTranslation();
  return (
    <GateFrame wide={wide}>
      <section data-gate={gate}>
        <h1 className="text-xl font-semibold">{t(titleKey)}</h1>
        <p className="mt-2 text-slate-600">{t('home.comingSoon')}</p>
      </section>
    </GateFrame>
  );
}
