import type { DictionaryPart } from '../../lib/i18n/types';

// Texts of the settings section for the doctors' page and their accounts.
export const doctorsTexts: DictionaryPart = {
  en: {
    doctors: {
      title: 'Doctors on phone',
      intro:
        "Doctors sign in on their phone with an email and password and see who is coming today and the clinic's schedule. They see nothing else: no notes, no money, no records.",
      needCloud:
        'This needs the clinic to be connected to the cloud service and this computer to be online. If this copy of Quillora is not connected to the cloud service, contact support.',
      on: 'On',
      off: 'Off',
      turnOn: 'Turn on doctors on phone',
      turnOff: 'Turn off doctors on phone',
      published: 'Last updated on the phones: {{time}}',
      pageAddress: 'Doctors open this address on their phone',
      copy: 'Copy',
      copied: 'Copied',
      sees: 'They see, for today and the next 13 days: patient name, time, chair, status, phone number, reason for the visit and medical alerts.',
      add: 'Add a doctor',
      show: 'Show doctors',
      none: 'No doctor accounts yet.',
      listIntro:
        "Sign in with the clinic owner's Quillora account to list the doctors who can open the schedule on their phones.",
      addIntro:
        "You choose the doctor's email and a first password and tell them. The doctor can sign in right away. Nothing is emailed.",
      doctorEmail: "Doctor's email",
      doctorName: 'Name (optional)',
      firstPassword: 'First password',
      passwordHint: 'At least 10 characters. Tell it to the doctor yourself.',
      create: 'Create account',
      setPassword: 'New password',
      newPassword: 'New password',
      remove: 'Remove',
      removeIntro:
        '{{email}} will not be able to sign in any more, and the schedule on the phones is locked with a new key.',
      onIntro:
        'Doctors will be able to sign in on their phones and see the schedule. The first update reaches the phones within a few minutes.',
      offIntro:
        'Turns the schedule OFF on every phone: the server deletes it and locks it with a new key. Doctors keep their accounts. You can turn it on again.',
    },
  },
  ar: {
    doctors: {
      title: 'الأطباء على الهاتف',
      intro:
        'يسجّل الطبيب الدخول من هاتفه بالبريد وكلمة المرور ويرى من سيأتي اليوم وجدول العيادة. لا يرى شيئًا آخر: لا ملاحظات ولا مبالغ ولا سجلات.',
      needCloud:
        'يتطلب ذلك أن تكون العيادة متصلة بالخدمة السحابية وأن يكون هذا الجهاز متصلًا بالإنترنت. إذا لم تكن نسخة Quillora هذه متصلة بالخدمة السحابية، فتواصل مع الدعم الفني.',
      on: 'مفعّل',
      off: 'متوقف',
      turnOn: 'تفعيل الأطباء على الهاتف',
      turnOff: 'إيقاف الأطباء على الهاتف',
      published: 'آخر تحديث على الهواتف: {{time}}',
      pageAddress: 'يفتح الأطباء هذا العنوان على هواتفهم',
      copy: 'نسخ',
      copied: 'تم النسخ',
      sees: 'يرون لليوم والـ13 يومًا التالية: اسم المريض والموعد والكرسي والحالة ورقم الهاتف وسبب الزيارة والتنبيهات الطبية.',
      add: 'إضافة طبيب',
      show: 'عرض الأطباء',
      none: 'لا توجد حسابات أطباء بعد.',
      listIntro: 'سجّل الدخول بحساب Quillora الخاص بمالك العيادة لعرض الأطباء الذين يفتحون الجدول على هواتفهم.',
      addIntro: 'تختار بريد الطبيب وكلمة مرور أولى وتُبلغه بهما. يستطيع الدخول فورًا. لا يُرسل أي بريد.',
      doctorEmail: 'بريد الطبيب',
      doctorName: 'الاسم (اختياري)',
      firstPassword: 'كلمة المرور الأولى',
      passwordHint: '10 أحرف على الأقل. أبلغها للطبيب بنفسك.',
      create: 'إنشاء الحساب',
      setPassword: 'كلمة مرور جديدة',
      newPassword: 'كلمة المرور الجديدة',
      remove: 'حذف',
      removeIntro: 'لن يستطيع {{email}} تسجيل الدخول بعد الآن، وسيُقفل الجدول على الهواتف بمفتاح جديد.',
      onIntro: 'سيتمكن الأطباء من الدخول من هواتفهم ورؤية الجدول. يصل أول تحديث إلى الهواتف خلال دقائق.',
      offIntro:
        'يوقف الجدول على كل الهواتف: يحذفه الخادم ويقفله بمفتاح جديد. تبقى حسابات الأطباء ويمكنك تفعيله من جديد.',
    },
  },
};
