import type { DictionaryPart } from '../../lib/i18n/types';

// Texts of the sign-in, lock, owner-reset and leave-the-clinic screens.
export const authTexts: DictionaryPart = {
  en: {
    auth: {
      title: 'Sign in',
      subtitle: 'Sign in to {{clinic}}',
      username: 'Username',
      secret: 'PIN or password',
      newSecret: 'New PIN or password',
      signIn: 'Sign in',
      signingIn: 'Signing in…',
      locked: 'Locked',
      lockedHint: 'Signed in as {{name}}. Enter your PIN or password to continue.',
      windowReopened: 'The window closed unexpectedly and was opened again',
      unlock: 'Unlock',
      switchUser: 'Switch user',
      lock: 'Lock',
      logout: 'Sign out',
      autoLockNote: 'Locks automatically after {{minutes}} minutes without activity',
      leaveClinic: 'Remove this computer from the clinic',
      moreOptions: 'More options',
      wrongSecret: 'Wrong PIN/password.',
      leaveClinicProof: "To confirm, enter an owner's PIN or password, or the clinic's recovery code.",
      leaveClinicOwner: 'Owner',
      leaveClinicOwnerSecret: "Owner's PIN or password",
      leaveClinicUseSecret: "Use an owner's PIN or password instead",
      leaveClinicTitle: 'Sign out of this clinic?',
      leaveClinicBody:
        "This computer will forget {{clinic}} and start from the first screen, where you can set up a new clinic, join one with the owner's account, or restore a backup.",
      leaveClinicKept:
        "Nothing is deleted. The clinic's data stays on this computer in a separate folder, and changes not yet synced are not sent until the clinic is joined again.",
      leaveClinicConfirm: 'Sign out of the clinic',
    },
    ownerReset: {
      link: 'Owner forgot PIN or password?',
      title: 'Reset owner sign-in',
      intro:
        "Use the recovery code from the clinic's recovery sheet to set a new PIN or password for an owner account.",
      accountIntro:
        "Sign in with the e-mail and password of the clinic's Quillora account to set a new PIN or password for an owner.",
      code: 'Recovery code',
      submit: 'Reset and sign in',
    },
    // The notice a signed-in user who is not the owner sees while setup is unfinished.
    recovery: {
      notOwner: 'Clinic setup is not finished. The owner must sign in to complete it.',
    },
    errors: {
      sign_out_failed:
        'This computer was not removed from the clinic: something that is not a file of the program stands where it writes its request, in its data folder. Close the program, open it again and try once more.',
    },
  },
  ar: {
    auth: {
      title: 'تسجيل الدخول',
      subtitle: 'تسجيل الدخول إلى {{clinic}}',
      username: 'اسم المستخدم',
      secret: 'رمز PIN أو كلمة المرور',
      newSecret: 'الرمز أو كلمة المرور الجديدة',
      signIn: 'دخول',
      signingIn: 'جارٍ الدخول…',
      locked: 'مقفل',
      lockedHint: 'مسجّل الدخول باسم {{name}}. أدخل رمز PIN أو كلمة المرور للمتابعة.',
      windowReopened: 'أُغلقت النافذة على نحو غير متوقع وأُعيد فتحها',
      unlock: 'فتح',
      switchUser: 'تبديل المستخدم',
      lock: 'قفل',
      logout: 'تسجيل الخروج',
      autoLockNote: 'يُقفل تلقائيًا بعد {{minutes}} دقيقة دون نشاط',
      leaveClinic: 'إزالة هذا الجهاز من العيادة',
      moreOptions: 'خيارات أخرى',
      wrongSecret: 'رمز الدخول غير صحيح.',
      leaveClinicProof: 'للتأكيد، أدخل رمز PIN أو كلمة مرور أحد المالكين، أو رمز الاسترداد الخاص بالعيادة.',
      leaveClinicOwner: 'المالك',
      leaveClinicOwnerSecret: 'رمز PIN أو كلمة مرور المالك',
      leaveClinicUseSecret: 'استخدم رمز PIN أو كلمة مرور المالك بدلًا من ذلك',
      leaveClinicTitle: 'الخروج من هذه العيادة؟',
      leaveClinicBody:
        'سيتوقف هذا الجهاز عن التعرّف على {{clinic}} ويبدأ من الشاشة الأولى، حيث يمكنك إعداد عيادة جديدة أو الانضمام إلى عيادة بحساب المالك أو استعادة نسخة احتياطية.',
      leaveClinicKept:
        'لا يُحذف أي شيء. تبقى بيانات العيادة على هذا الجهاز في مجلد منفصل، ولا تُرسَل التغييرات التي لم تتم مزامنتها إلا بعد الانضمام إلى العيادة من جديد.',
      leaveClinicConfirm: 'الخروج من العيادة',
    },
    ownerReset: {
      link: 'نسي المالك رمز الدخول؟',
      title: 'إعادة تعيين دخول المالك',
      intro: 'استخدم رمز الاسترداد من ورقة الاسترداد لتعيين رمز PIN أو كلمة مرور جديدة لحساب المالك.',
      accountIntro:
        'سجّل الدخول بالبريد الإلكتروني وكلمة المرور لحساب Quillora الخاص بالعيادة لتعيين رمز PIN أو كلمة مرور جديدة لأحد المالكين.',
      code: 'رمز الاسترداد',
      submit: 'إعادة التعيين والدخول',
    },
    recovery: {
      notOwner: 'لم يكتمل إعداد العيادة بعد. يجب أن يسجّل المالك الدخول لإكماله.',
    },
    errors: {
      sign_out_failed:
        'لم تتم إزالة هذا الجهاز من العيادة: يوجد في مجلد بيانات البرنامج شيء ليس من ملفاته في المكان الذي يكتب فيه طلبه. أغلق البرنامج وافتحه من جديد ثم حاول مرة أخرى.',
    },
  },
};

// Texts of the setup, recovery-sheet and database-recovery screens.
export const authSetupTexts: DictionaryPart = {
  en: {
    recovery: {
      title: 'Save your recovery sheet',
      intro:
        'Your clinic data is encrypted. If you lose every computer, your Quillora account (the e-mail and password of the clinic owner) can bring the data back. This recovery code is a second way in: it also works without internet, or if you lose access to your e-mail.',
      warning:
        "Keep this code somewhere safe: anyone who has it can open your clinic's data. Once account recovery with the owner's cloud account is on, you can make a new code in Settings, Security (the old one then stops working).",
      codeLabel: 'Recovery code',
      print: 'Print sheet',
      save: 'Save as file',
      saveTitle: 'Save the recovery sheet',
      savedTo: 'Saved to {{path}}',
      ack: 'I have printed or saved the recovery sheet',
      confirmTitle: 'Confirm you kept it',
      confirmPrompt: 'Type group {{n}} of your recovery code (counting from the left).',
      confirm: 'Confirm and finish',
      skip: 'Finish without confirming',
      skipHint: 'You can finish now. Your account can recover the data; the code is an extra way in, not the only one.',
      introNoAccount:
        'Your clinic data is encrypted. This recovery code is the only way back into the data on a new computer: if every computer of the clinic is lost and the code is lost too, nobody can open the data. Print the sheet or save it, and keep it somewhere safe.',
      skipHintNoAccount:
        'You can finish without typing a group, but this code is the only way back into the data on a new computer: print or save the sheet first.',
      sheetTitle: 'Quillora recovery sheet — keep it safe',
      sheetWhere:
        'Type this code where Quillora asks for the recovery code: when the clinic database is opened on another computer, or when the owner forgot the PIN or password.',
      sheetKeptAt: 'Kept at: ____________',
    },
    vault: {
      title: 'Open the clinic database',
      keyMissing:
        'This computer does not have the key that unlocks the clinic database (for example, the database was copied from another PC).',
      keyUnreadable:
        'This computer can no longer unlock the clinic database (for example, after the operating system was reinstalled).',
      keyMismatch: 'The saved key does not match this clinic database.',
      noFile:
        'This database cannot be opened with a recovery code because its recovery file is missing. Contact support.',
      instructions: "Enter the recovery code from the clinic owner's recovery sheet. Your data has not been changed.",
      code: 'Recovery code',
      open: 'Open database',
      opening: 'Opening…',
      accountTitle: "Or sign in with the owner's account",
      accountOpen: 'Sign in and open the database',
      noFileButBackups:
        'This database cannot be opened with a recovery code because its recovery file is missing. A backup of this computer can take its place.',
      backupTitle: 'Or restore a backup of this computer',
      backupIntro:
        'The backup replaces the clinic database after Quillora restarts; changes made since the backup are not in it. The database that did not open is kept aside.',
      backupCode: 'Recovery code for the backup',
      backupRestore: 'Restore this backup and restart',
      backupRestarting: 'The backup is ready. Quillora is restarting…',
    },
    setup: {
      title: 'Set up your clinic',
      stepOf: 'Step {{current}} of {{total}}',
      steps: {
        language: 'Language',
        clinic: 'Clinic',
        owner: 'Owner account',
        preferences: 'Preferences',
        recovery: 'Recovery sheet',
      },
      welcome: 'Welcome to Quillora. Choose the language for setup — you can change it at any time.',
      clinicIntro: 'Enter at least one name for the clinic. This laptop will issue patient file numbers.',
      deviceName: 'Name of this device',
      deviceNameHint: 'For example “Reception”',
      fileNumberStart: 'First patient file number',
      fileNumberStartHint: 'Use a higher number to continue numbering from an old system.',
      ownerIntro: "This is the clinic owner's login on this computer. More staff can be added later.",
      username: 'Username',
      usernameHint: '{{usernameMin}}–{{usernameMax}} characters: lowercase letters, numbers, dot, dash or underscore',
      displayNameAr: 'Display name (Arabic)',
      displayNameEn: 'Display name (English)',
      secretKind: 'Sign in with',
      pin: 'PIN',
      password: 'Password',
      secret: 'PIN or password',
      pinHint: '{{pinMin}}–{{pinMax}} digits',
      passwordHint: 'At least {{passwordMin}} characters',
      secretConfirm: 'Repeat it',
      preferencesIntro: 'These can be changed later in Settings.',
      create: 'Create clinic',
      creating: 'Creating clinic…',
    },
    backup: { restore: { fromBackup: 'Restore from a backup instead', back: 'Back to setup' } },
    join: { link: 'Join a clinic that already uses Quillora' },
  },
  ar: {
    recovery: {
      title: 'احفظ ورقة الاسترداد',
      intro:
        'بيانات عيادتك مشفّرة. لو فقدت كل الأجهزة، يستطيع حساب Quillora (بريد المالك وكلمة مروره) إعادة البيانات. رمز الاسترداد هذا طريق ثانٍ للدخول: يعمل أيضًا بدون إنترنت أو إذا فقدت الوصول إلى بريدك.',
      warning:
        'احتفظ بهذا الرمز في مكان آمن: أي شخص يملكه يستطيع فتح بيانات عيادتك. وبعد تفعيل الاسترداد عبر حساب المالك السحابي يمكنك إنشاء رمز جديد من الإعدادات ثم الأمان (ويتوقف الرمز القديم عن العمل).',
      codeLabel: 'رمز الاسترداد',
      print: 'طباعة الورقة',
      save: 'حفظ كملف',
      saveTitle: 'حفظ ورقة الاسترداد',
      savedTo: 'تم الحفظ في {{path}}',
      ack: 'طبعتُ ورقة الاسترداد أو حفظتها',
      confirmTitle: 'تأكيد الاحتفاظ بالرمز',
      confirmPrompt: 'اكتب المجموعة رقم {{n}} من رمز الاسترداد (بالعدّ من اليسار).',
      confirm: 'تأكيد وإنهاء',
      skip: 'إنهاء بدون تأكيد',
      skipHint: 'يمكنك الإنهاء الآن. حسابك يستطيع استرداد البيانات؛ والرمز طريق إضافي وليس الوحيد.',
      introNoAccount:
        'بيانات عيادتك مشفّرة. رمز الاسترداد هذا هو الطريق الوحيد للعودة إلى البيانات على جهاز جديد: إذا فُقدت كل أجهزة العيادة وفُقد الرمز أيضًا فلن يستطيع أحد فتح البيانات. اطبع الورقة أو احفظها واحتفظ بها في مكان آمن.',
      skipHintNoAccount:
        'يمكنك الإنهاء دون كتابة مجموعة، لكن هذا الرمز هو الطريق الوحيد للعودة إلى البيانات على جهاز جديد: اطبع الورقة أو احفظها أولًا.',
      sheetTitle: 'ورقة استرداد Quillora — احتفظ بها في مكان آمن',
      sheetWhere:
        'اكتب هذا الرمز حيث يطلب Quillora رمز الاسترداد: عند فتح قاعدة بيانات العيادة على جهاز آخر، أو عندما ينسى المالك رمز الدخول.',
      sheetKeptAt: 'مكان الحفظ: ____________',
    },
    vault: {
      title: 'فتح قاعدة بيانات العيادة',
      keyMissing: 'هذا الجهاز لا يملك المفتاح الذي يفتح قاعدة بيانات العيادة (مثلًا: نُسخت قاعدة البيانات من جهاز آخر).',
      keyUnreadable: 'لم يعد هذا الجهاز قادرًا على فتح قاعدة بيانات العيادة (مثلًا: بعد إعادة تثبيت نظام التشغيل).',
      keyMismatch: 'المفتاح المحفوظ لا يطابق قاعدة بيانات هذه العيادة.',
      noFile: 'لا يمكن فتح قاعدة البيانات هذه برمز الاسترداد لأن ملف الاسترداد مفقود. تواصل مع الدعم الفني.',
      instructions: 'أدخل رمز الاسترداد من ورقة الاسترداد الخاصة بمالك العيادة. لم يتم تغيير بياناتك.',
      code: 'رمز الاسترداد',
      open: 'فتح قاعدة البيانات',
      opening: 'جارٍ الفتح…',
      accountTitle: 'أو سجّل الدخول بحساب المالك',
      accountOpen: 'تسجيل الدخول وفتح قاعدة البيانات',
      noFileButBackups:
        'لا يمكن فتح قاعدة البيانات هذه برمز الاسترداد لأن ملف الاسترداد مفقود. يمكن أن تحل محلها نسخة احتياطية من هذا الجهاز.',
      backupTitle: 'أو استعد نسخة احتياطية من هذا الجهاز',
      backupIntro:
        'تحل النسخة محل قاعدة بيانات العيادة بعد إعادة تشغيل كويلورا، ولا تضم ما تغيّر بعد إنشائها. تُحفظ قاعدة البيانات التي تعذّر فتحها جانبًا.',
      backupCode: 'رمز الاسترداد للنسخة',
      backupRestore: 'استعادة هذه النسخة وإعادة التشغيل',
      backupRestarting: 'النسخة جاهزة. يُعاد تشغيل كويلورا…',
    },
    setup: {
      title: 'إعداد عيادتك',
      stepOf: 'الخطوة {{current}} من {{total}}',
      steps: {
        language: 'اللغة',
        clinic: 'العيادة',
        owner: 'حساب المالك',
        preferences: 'التفضيلات',
        recovery: 'ورقة الاسترداد',
      },
      welcome: 'مرحبًا بك في Quillora. اختر لغة الإعداد، ويمكنك تغييرها في أي وقت.',
      clinicIntro: 'أدخل اسمًا واحدًا على الأقل للعيادة. سيُصدر هذا الجهاز أرقام ملفات المرضى.',
      deviceName: 'اسم هذا الجهاز',
      deviceNameHint: 'مثلًا «الاستقبال»',
      fileNumberStart: 'رقم أول ملف مريض',
      fileNumberStartHint: 'استخدم رقمًا أكبر لمتابعة الترقيم من نظام قديم.',
      ownerIntro: 'هذا حساب دخول مالك العيادة على هذا الجهاز. يمكن إضافة بقية الموظفين لاحقًا.',
      username: 'اسم المستخدم',
      usernameHint: 'من {{usernameMin}} إلى {{usernameMax}} حرفًا: حروف إنجليزية صغيرة أو أرقام أو نقطة أو شَرطة',
      displayNameAr: 'الاسم الظاهر (عربي)',
      displayNameEn: 'الاسم الظاهر (إنجليزي)',
      secretKind: 'طريقة الدخول',
      pin: 'رمز PIN',
      password: 'كلمة مرور',
      secret: 'رمز PIN أو كلمة المرور',
      pinHint: 'من {{pinMin}} إلى {{pinMax}} رقمًا',
      passwordHint: '{{passwordMin}} أحرف على الأقل',
      secretConfirm: 'أعد إدخاله',
      preferencesIntro: 'يمكن تغيير هذه الاختيارات لاحقًا من الإعدادات.',
      create: 'إنشاء العيادة',
      creating: 'جارٍ إنشاء العيادة…',
    },
    backup: { restore: { fromBackup: 'الاستعادة من نسخة احتياطية بدلًا من ذلك', back: 'العودة إلى الإعداد' } },
    join: { link: 'الانضمام إلى عيادة تستخدم Quillora بالفعل' },
  },
};
