import type { DictionaryPart } from '../types';

// Texts of the gate screens and of the session controls in the layout.
export const gateTexts: DictionaryPart = {
  en: {
    auth: {
      title: 'Sign in',
      lock: 'Lock',
      logout: 'Sign out',
      locked: 'Session locked',
      changeSecret: 'Change my PIN / password',
      autoLockNote: 'Locks automatically after {{minutes}} minutes without activity',
    },
    recovery: {
      title: 'Your recovery code',
      notOwner: 'Clinic setup is not finished. The owner must sign in to complete it.',
    },
    vault: { title: 'Open the clinic database' },
    setup: { title: 'Set up the clinic' },
    join: { resumeTitle: 'Joining the clinic was interrupted' },
    home: { comingSoon: 'This screen is not available yet.' },
  },
  ar: {
    auth: {
      title: 'تسجيل الدخول',
      lock: 'قفل',
      logout: 'تسجيل الخروج',
      locked: 'الجلسة مقفلة',
      changeSecret: 'تغيير رمز PIN / كلمة المرور',
      autoLockNote: 'يُقفل تلقائيًا بعد {{minutes}} دقيقة دون نشاط',
    },
    recovery: {
      title: 'رمز الاسترداد',
      notOwner: 'لم يكتمل إعداد العيادة. يجب أن يسجّل مالك العيادة الدخول لإكماله.',
    },
    vault: { title: 'فتح قاعدة بيانات العيادة' },
    setup: { title: 'إعداد العيادة' },
    join: { resumeTitle: 'توقّف الانضمام إلى العيادة قبل اكتماله' },
    home: { comingSoon: 'هذه الشاشة غير متاحة بعد.' },
  },
};
