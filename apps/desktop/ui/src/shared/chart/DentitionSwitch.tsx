// Which teeth the chart shows: adult, primary or both.
import { useTranslation } from 'react-i18next';
import { RadioButtons } from '../ui/RadioButtons';
import type { Dentition } from './chart';

const DENTITIONS: Dentition[] = ['permanent', 'primary', 'both'];

export function DentitionSwitch({ value, onChange }: { value: Dentition; onChange: (dentition: Dentition) => void }) {
  const { t } = useTranslation();
  return (
    <RadioButtons
      aria-label={t('chart.dentition')}
      value={value}
      onChange={onChange}
      options={DENTITIONS.map((dentition) => ({ value: dentition, label: t(`chart.dentitions.${dentition}`) }))}
      className="inline-flex self-start overflow-hidden rounded-md border border-slate-300"
      optionClassName={(checked) =>
        `px-3 py-1.5 text-sm ${checked ? 'bg-[#1f5f8b] text-white' : 'bg-white text-slate-800 hover:bg-slate-50'}`
      }
    />
  );
}
