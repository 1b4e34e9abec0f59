import type { DictionaryPart } from '../types';

// The shared date and time inputs.
export const pickerTexts: DictionaryPart = {
  en: {
    pickers: {
      datePlaceholder: 'dd/mm/yyyy',
      openCalendar: 'Open calendar',
      calendar: 'Calendar',
      previousMonth: 'Previous month',
      nextMonth: 'Next month',
      today: 'Today',
      month: 'Month',
      year: 'Year',
      hour: 'Hour',
      minute: 'Minute',
      period: 'AM or PM',
      am: 'AM',
      pm: 'PM',
    },
  },
  ar: {
    pickers: {
      datePlaceholder: 'يوم/شهر/سنة',
      openCalendar: 'فتح التقويم',
      calendar: 'التقويم',
      previousMonth: 'الشهر السابق',
      nextMonth: 'الشهر التالي',
      today: 'اليوم',
      month: 'الشهر',
      year: 'السنة',
      hour: 'الساعة',
      minute: 'الدقيقة',
      period: 'صباحًا أو مساءً',
      am: 'ص',
      pm: 'م',
    },
  },
};
