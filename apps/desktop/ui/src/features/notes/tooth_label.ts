// A tooth as the clinic numbers it, "Tooth 8", from the chart's tooth list.
import { useCallback } from 'react';
import { useTranslation } from 'react-i18next';
import { useFormat } from '../../shared/format/useFormat';
import { useChartMetaTable } from '../../shared/chart/queries';

export function useToothLabel(): (fdi: number) => string {
  const { t } = useTranslation();
  const format = useFormat();
  const { data } = useChartMetaTable();
  return useCallback(
    (fdi: number) => {
      const text = data?.teeth.find((tooth) => tooth.fdi === fdi)?.text;
      // Digits follow the clinic's digit setting; Palmer and primary letters stay as they are.
      const label = text === undefined ? format.plain(fdi) : /^\d+$/.test(text) ? format.plain(Number(text)) : text;
      return t('chart.tooth', { n: label });
    },
    [data, format, t],
  );
}
