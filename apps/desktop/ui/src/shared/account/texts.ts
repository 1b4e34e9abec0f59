import type { DictionaryPart } from '../../lib/i18n/types';

// Texts of the owner's cloud-account form and dialog, and of the links that
// switch a screen between the recovery code and the account.
export const accountTexts: DictionaryPart = {
  en: {
    account: {
      email: 'Account e-mail',
      password: 'Account password',
      totp: 'Authenticator code',
      totpHint: 'The 6 digits shown in your authenticator app',
      intro:
        "Sign in with the e-mail and password of the clinic owner's Quillora account. Staff cannot do this. The owner is e-mailed when a computer receives the clinic key.",
      // For the account's own settings, which hand no key to any computer.
      introAccountOnly:
        "Sign in with the e-mail and password of the clinic owner's Quillora account. Staff cannot do this.",
      run: 'Sign in and continue',
      use: "Use the owner's account instead",
      useCode: 'Use the recovery code instead',
    },
  },
  ar: {
    account: {
      email: 'بريد الحساب',
      password: 'كلمة مرور الحساب',
      totp: 'رمز تطبيق المصادقة',
      totpHint: 'الأرقام الستة الظاهرة في تطبيق المصادقة',
      intro:
        'سجّل الدخول بالبريد وكلمة المرور الخاصين بحساب Quillora الخاص بمالك العيادة. لا يستطيع الموظفون ذلك. يصل المالك بريد إلكتروني عندما يحصل جهاز على مفتاح العيادة.',
      introAccountOnly:
        'سجّل الدخول بالبريد وكلمة المرور الخاصين بحساب Quillora الخاص بمالك العيادة. لا يستطيع الموظفون ذلك.',
      run: 'تسجيل الدخول والمتابعة',
      use: 'استخدم حساب المالك بدلًا من ذلك',
      useCode: 'استخدم رمز الاسترداد بدلًا من ذلك',
    },
  },
};
