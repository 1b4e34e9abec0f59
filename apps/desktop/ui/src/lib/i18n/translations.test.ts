import { describe, expect, it } from 'vitest';
import { AppError } from '../client/app_error';
import { bilingualText, errorText } from './hooks';
import { printLabel } from '../../features/print/labels';
import { applyDocumentLanguage, initTranslations } from './translations';

const i18n = initTranslations('ar');
const inLanguage = (language: 'ar' | 'en') => i18n.getFixedT(language);

describe('plural forms', () => {
  it('picks the six Arabic categories by CLDR rules', () => {
    const t = inLanguage('ar');
    const shown = [0, 1, 2, 3, 10, 11, 99, 100, 101, 102, 103, 111].map((count) => t('print.pages', { count }));
    expect(shown).toEqual([
      '0 صفحة',
      '1 صفحة',
      '2 صفحة',
      '3 صفحات',
      '10 صفحات',
      '11 صفحة',
      '99 صفحة',
      '100 صفحة',
      '101 صفحة',
      '102 صفحة',
      '103 صفحات',
      '111 صفحة',
    ]);
  });

  it('picks one and other in English, 0 included in other', () => {
    const t = inLanguage('en');
    expect([0, 1, 2, 21].map((count) => t('print.pages', { count }))).toEqual(['0 pages', '1 page', '2 pages', '21 pages']);
  });

  it('resolves every Arabic category of a count to a distinct dictionary form', () => {
    const rules = new Intl.PluralRules('ar');
    expect([0, 1, 2, 3, 11, 100].map((count) => rules.select(count))).toEqual(['zero', 'one', 'two', 'few', 'many', 'other']);
  });
});

describe('texts of keys', () => {
  it('falls back to English, then to the default, then to the key', () => {
    const t = inLanguage('ar');
    expect(t('no.such.key')).toBe('no.such.key');
    expect(t('no.such.key', { defaultValue: 'x' })).toBe('x');
    expect(t('auth.autoLockNote', { minutes: '15' })).toBe('يُقفل تلقائيًا بعد 15 دقيقة دون نشاط');
  });

  it('inserts values without escaping markup', () => {
    expect(inLanguage('en')('errors.rule', { message: '<b>&' })).toBe('The change was rejected by a data rule: <b>&');
  });
});

describe('error texts', () => {
  it('shows the shared codes in both languages', () => {
    const failure = { code: 'owner_only', message: 'owner only' };
    expect(errorText(inLanguage('en'), failure)).toBe('Only the clinic owner can do this.');
    expect(errorText(inLanguage('ar'), failure)).toBe('هذا الإجراء متاح لمالك العيادة فقط.');
  });

  it('shows the generic text with the message for a code without a text', () => {
    expect(errorText(inLanguage('en'), new AppError('no_such_code', 'disk full'))).toBe(
      'Something went wrong and the action did not finish. Your data is safe. Try again. disk full',
    );
  });

  it('shows the reference of an internal failure, and a script error as internal', () => {
    expect(errorText(inLanguage('en'), { code: 'internal', message: '123456' })).toMatch(/Reference: 123456$/);
    expect(errorText(inLanguage('ar'), new TypeError('x is not a function'))).toMatch(/المرجع: x is not a function$/);
  });
});

describe('document language and bilingual names', () => {
  it('sets lang and dir', () => {
    applyDocumentLanguage('en');
    expect([document.documentElement.lang, document.documentElement.dir]).toEqual(['en', 'ltr']);
    applyDocumentLanguage('ar');
    expect([document.documentElement.lang, document.documentElement.dir]).toEqual(['ar', 'rtl']);
  });

  it('shows a name in the interface language, else the other, else nothing', () => {
    expect(bilingualText('ar', 'عيادة', 'Clinic')).toBe('عيادة');
    expect(bilingualText('ar', '', 'Clinic')).toBe('Clinic');
    expect(bilingualText('en', 'عيادة', null)).toBe('عيادة');
    expect(bilingualText('en', null, undefined)).toBe('');
  });
});

describe('texts bound to keys', () => {
  // Key, English, Arabic (null where only the English is fixed), in Western digits.
  const cases: [key: string, en: string, ar: string | null][] = [
    ['appt.reminderAgain', 'Reminder sent', 'تم إرسال التذكير'],
    ['appt.reminderOpened', 'WhatsApp opened. The reminder is marked as sent.', 'فُتح واتساب، وسُجّل التذكير كمُرسل.'],
    ['appt.reminderSentTitle', 'A reminder was already sent. Click to send again.', 'أُرسل تذكير من قبل. اضغط للإرسال مرة أخرى.'],
    ['appt.walkIn', 'Walk-in', 'حضور مباشر'],
    ['queue.walkIn', 'Walk-in', 'بدون موعد'],
    ['patients.walkinsNoFile', 'Walk-ins without a file (3)', 'زوار بدون ملف (3)'],
    [
      'patients.walkinsNoFileHint',
      'These visitors were booked or queued without a patient file. Create their file or link an existing one.',
      'هؤلاء الزوار حُجزت لهم مواعيد أو دخلوا الانتظار دون ملف مريض. أنشئ لهم ملفًا أو اربطهم بملف موجود.',
    ],
    ['errors.invalid_transition', "This status change isn't allowed.", 'لا يمكن تغيير الحالة بهذا الشكل.'],
    ['errors.invalid_procedure', 'Choose a procedure from the catalog.', 'اختر إجراءً من الكتالوج.'],
    ['errors.invalid_prefix', 'Use 1 to 4 capital letters or digits.', 'استخدم من 1 إلى 4 أحرف كبيرة أو أرقام.'],
    ['errors.issuer_handoff_pending', 'File numbering is being handed over to another device.', 'جارٍ نقل ترقيم الملفات إلى جهاز آخر.'],
    ['errors.not_issuer', 'New patient files can only be created on the device that issues file numbers.', 'تُنشأ ملفات المرضى الجديدة فقط على الجهاز الذي يُصدر أرقام الملفات.'],
    [
      'vault.keyUnreadable',
      'This computer can no longer unlock the clinic database (for example, after the operating system was reinstalled).',
      'لم يعد هذا الجهاز قادرًا على فتح قاعدة بيانات العيادة (مثلًا: بعد إعادة تثبيت نظام التشغيل).',
    ],
    ['appt.changePatient', 'Choose another patient', null],
    ['appt.patient', 'Patient', null],
    ['attachments.noPreview', "This file type can't be shown here. Use “Save a copy” to open it with another program.", 'لا يمكن عرض هذا النوع من الملفات هنا. استخدم «حفظ نسخة» لفتحه ببرنامج آخر.'],
    ['errors.already_issuer', 'This device already issues file numbers.', null],
    ['errors.handoff_to_self', 'This device already issues file numbers.', null],
    ['errors.no_handoff_for_this_device', 'No hand-over of file numbering is waiting for this device.', null],
    ['errors.unknown_device', 'That device is not registered with this clinic.', null],
    ['common.optional', 'optional', null],
    ['errors.cloud_not_configured', 'This copy of Quillora is not connected to the cloud service.', 'هذه النسخة من البرنامج غير متصلة بالخدمة السحابية.'],
    ['errors.cloud_bad_email', 'This email does not look right.', 'هذا البريد الإلكتروني لا يبدو صحيحًا.'],
    ['errors.cloud_offline', 'Could not reach the server. Check the internet connection and try again.', 'تعذّر الوصول إلى الخادم. افحص اتصال الإنترنت وحاول مرة أخرى.'],
    ['errors.cloud_protocol', 'The server answered in an unexpected way. Try again later.', 'ردّ الخادم بشكل غير متوقع. حاول لاحقًا.'],
    ['errors.cloud_bad_totp', 'That code is not right. Use the code that is showing now.', 'الرمز غير صحيح. استخدم الرمز الظاهر الآن.'],
    [
      'errors.cloud_device_key_lost',
      'This computer can no longer sign requests to the cloud service since its key was recovered. Remove it from the clinic and join again to use the cloud here.',
      'لم يعد هذا الجهاز قادرًا على توقيع الطلبات إلى الخدمة السحابية منذ استرداد مفتاحه. احذفه من العيادة ثم انضم من جديد لاستخدام الخدمة السحابية هنا.',
    ],
    ['account.email', 'Account e-mail', 'بريد الحساب'],
    [
      'account.intro',
      "Sign in with the e-mail and password of the clinic owner's Quillora account. Staff cannot do this. The owner is e-mailed when a computer receives the clinic key.",
      'سجّل الدخول بالبريد وكلمة المرور الخاصين بحساب Quillora الخاص بمالك العيادة. لا يستطيع الموظفون ذلك. يصل المالك بريد إلكتروني عندما يحصل جهاز على مفتاح العيادة.',
    ],
    ['errors.invalid_language', 'Unknown print language.', null],
    ['errors.invalid_paper', 'Unknown paper size.', null],
    ['errors.invalid_copies', 'Copies must be between 1 and 99.', null],
  ];

  it.each(cases)('%s reads as given', (key, english, arabic) => {
    expect(inLanguage('en')(key, { n: '3' })).toBe(english);
    if (arabic !== null) expect(inLanguage('ar')(key, { n: '3' })).toBe(arabic);
    else expect(inLanguage('ar')(key)).not.toBe(key);
  });

  it('names the reversal receipt in both print languages', () => {
    expect([printLabel('en', 'reversalReceipt'), printLabel('ar', 'reversalReceipt')]).toEqual(['Payment reversal', 'عكس دفعة']);
    expect([printLabel('en', 'reversesReceipt', { number: 'R-7' }), printLabel('ar', 'reversesReceipt', { number: 'R-7' })]).toEqual(['Reverses receipt R-7', 'عكس الإيصال R-7']);
  });
});
