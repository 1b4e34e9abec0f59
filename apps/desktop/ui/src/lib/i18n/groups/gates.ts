import type { DictionaryPart } from '../types';

// Texts of the gate screens that no feature has taken over yet, and of the
// layout's own session control.
export const gateTexts: DictionaryPart = {
  en: {
    auth: { changeSecret: 'Change my PIN / password' },
    home: { comingSoon: 'This screen is not available yet.' },
  },
  ar: {
    auth: { changeSecret: 'تغيير رمز PIN / كلمة المرور' },
    home: { comingSoon: 'هذه الشاشة غير متاحة بعد.' },
  },
};
