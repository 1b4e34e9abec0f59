import type { DictionaryPart } from '../types';

// Texts of the gate screens that no feature has taken over yet, and of the
// layout's own session control.
export const gateTexts: DictionaryPart = {
  en: {
    auth: { changeSecret: 'Change my PIN / password' },
    join: { resumeTitle: 'Joining the clinic was interrupted' },
    home: { comingSoon: 'This screen is not available yet.' },
  },
  ar: {
    auth: { changeSecret: 'تغيير رمز PIN / كلمة المرور' },
    join: { resumeTitle: 'توقّف الانضمام إلى العيادة قبل اكتماله' },
    home: { comingSoon: 'هذه الشاشة غير متاحة بعد.' },
  },
};
