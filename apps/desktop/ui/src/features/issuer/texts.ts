import type { DictionaryPart } from '../../lib/i18n/types';

// Texts of the File numbers screen.
export const issuerTexts: DictionaryPart = {
  en: {
    issuer: {
      pageTitle: 'File numbers',
      pageHint:
        'Only one computer gives out new patient file numbers. Here you can move that role, for example when the reception computer is replaced.',
      now: 'Now',
      thisIsIssuer: 'This computer gives out the numbers',
      thisIsNot: 'This computer does not give out numbers',
      issuerIs: 'Numbers are given out by: {{name}}',
      handingOff: 'Handing over to “{{name}}”, waiting for it to accept',
      nextNumber: 'Next number: {{n}} (hand-over round {{epoch}})',
      incoming:
        '{{name}} is handing the role to this computer. Accept it to continue the numbering from where it stopped.',
      pendingTo: 'The role is being handed to {{name}}. This computer has stopped giving out numbers.',
      ownerOnly: 'Only the owner can move the role.',
      acceptTitle: 'Accept the role',
      acceptHint: 'Numbering continues right after the last number the other computer gave out.',
      accept: 'Accept - this computer will give out numbers',
      accepted: 'This computer now gives out the numbers.',
      handoffTitle: 'Hand the role to another computer',
      handoffHint:
        'Use this when the other computer is working and connected (or will receive the next sync). This computer stops giving out numbers right away; the other one continues from the last number.',
      noOtherDevice: 'There is no other computer in this clinic yet.',
      target: 'Hand it to',
      handoffConfirm: 'Hand the role to {{name}}? This computer stops giving out numbers now.',
      handoffStart: 'Hand over',
      handoffStarted: 'The hand-over has started. It completes when the other computer accepts it.',
      takeoverTitle: 'Take over (the numbering computer is lost)',
      takeoverHint:
        'Use this only if the computer that gave out the numbers is broken, lost or cannot be reached. Numbers skip ahead by {{gap}} so nothing already given out is repeated.',
      takeoverWarn:
        'Highest number seen here: {{highest}}. This computer would continue from {{start}}. Make sure this computer has the latest data first (sync, or import the newest file).',
      takeover: 'Take over the numbering',
      takeoverAsk:
        'Type your owner PIN or password again to confirm. This cannot be undone; if the old computer comes back it will stop giving out numbers.',
      ownerSecret: 'Owner PIN or password',
      wrongSecret: "That is not the owner's PIN or password.",
      withoutCloud:
        'There is no cloud connection. I confirm this computer has imported the newest sync file from the numbering computer.',
      withoutCloudRestored:
        'There is no cloud connection. I confirm this computer was restored from its latest backup, made after the last file number it gave out.',
      tookOver: 'This computer now gives out the numbers.',
      waitingFor: 'Waiting for {{name}} to accept the role.',
      cancelHandoff: 'Cancel the hand-over',
      cancelUnchecked:
        'Quillora could not check with the cloud whether {{name}} has already accepted the role. If it has, both computers may then give the same numbers. Cancel the hand-over anyway?',
      cancelAnyway: 'Cancel the hand-over anyway',
      devices: 'Computers in this clinic',
      issuerBadge: 'gives out numbers',
      revokedBadge: 'removed by the clinic owner',
      lastSeen: 'last seen {{when}}',
      joinedOn: 'joined on {{when}}',
      formerBadge: 'this computer before the restore',
      formerOfBadge: '“{{name}}” before its restore',
      discardedBadge: 'no longer in use',
      rename: 'Rename',
      renameOf: 'Rename “{{name}}”',
      renameOfIn: 'Rename “{{name}}” ({{state}})',
      newName: 'New name of “{{name}}”',
      saveName: 'Save the name',
      renamed: 'The computer’s name was saved. The other computers see it after their next sync.',
      restoredTitle: 'This computer was restored from a backup and now has a new identity',
      restoredWhy:
        'Restoring with “Replace everything” gives a computer a new identity, so that no two computers share one. The clinic still knows this computer by its identity before the restore.',
      restoredNumbering:
        'File numbers are still given to that former identity, so new patient files cannot be opened here until the numbering is taken over.',
      restoredCloud:
        'The cloud does not know the new identity yet, so this computer cannot sync through it until the owner connects it.',
      restoredStepConnect:
        'The owner connects this computer: in Settings, “Security and recovery”, “Turn on account recovery”, signing in once with the owner’s account.',
      restoredOpenSecurity: 'Open Settings',
      restoredStepTakeover: 'The owner takes the numbering over: “Take over the numbering” on the File numbers screen.',
      restoredStepTakeoverHere: 'The owner takes the numbering over on this screen.',
      restoredOpenIssuer: 'Open File numbers',
      restoredOwnerOnly: 'Only the clinic owner can take these steps.',
    },
    errors: {
      takeover_needs_online:
        'Taking over needs the latest data from the cloud first, and the cloud could not be reached.',
      takeover_taken:
        'Another computer already took over the file-number role. Sync, then check the File numbers screen.',
      handoff_accepted:
        'The other computer has already accepted the role and gives out the numbers now, so the hand-over can no longer be cancelled.',
      handoff_cancel_unchecked: 'Could not check whether the other computer has already accepted the role.',
    },
  },
  ar: {
    issuer: {
      pageTitle: 'أرقام الملفات',
      pageHint:
        'جهاز واحد فقط يُصدر أرقام ملفات المرضى الجديدة. يمكنك هنا نقل هذا الدور، مثلًا عند استبدال جهاز الاستقبال.',
      now: 'الآن',
      thisIsIssuer: 'هذا الجهاز يُصدر الأرقام',
      thisIsNot: 'هذا الجهاز لا يُصدر الأرقام',
      issuerIs: 'الأرقام يُصدرها: {{name}}',
      handingOff: 'النقل إلى «{{name}}» بانتظار القبول',
      nextNumber: 'الرقم التالي: {{n}} (جولة النقل {{epoch}})',
      incoming: '{{name}} ينقل الدور إلى هذا الجهاز. اقبله لمتابعة الترقيم من حيث توقف.',
      pendingTo: 'يجري نقل الدور إلى {{name}}. توقف هذا الجهاز عن إصدار الأرقام.',
      ownerOnly: 'المالك وحده يستطيع نقل الدور.',
      acceptTitle: 'قبول الدور',
      acceptHint: 'يستمر الترقيم بعد آخر رقم أصدره الجهاز الآخر مباشرة.',
      accept: 'قبول - سيُصدر هذا الجهاز الأرقام',
      accepted: 'هذا الجهاز يُصدر الأرقام الآن.',
      handoffTitle: 'نقل الدور إلى جهاز آخر',
      handoffHint:
        'استخدم هذا عندما يكون الجهاز الآخر يعمل ومتصلًا (أو سيستلم المزامنة التالية). يتوقف هذا الجهاز عن إصدار الأرقام فورًا، ويكمل الآخر من آخر رقم.',
      noOtherDevice: 'لا يوجد جهاز آخر في هذه العيادة بعد.',
      target: 'نقله إلى',
      handoffConfirm: 'نقل الدور إلى {{name}}؟ يتوقف هذا الجهاز عن إصدار الأرقام الآن.',
      handoffStart: 'نقل',
      handoffStarted: 'بدأ النقل. يكتمل عندما يقبله الجهاز الآخر.',
      takeoverTitle: 'تولي الدور (فُقد الجهاز الذي يُصدر الأرقام)',
      takeoverHint:
        'استخدم هذا فقط إذا كان الجهاز الذي أصدر الأرقام معطلًا أو مفقودًا أو لا يمكن الوصول إليه. تتقدم الأرقام بمقدار {{gap}} حتى لا يتكرر أي رقم صدر من قبل.',
      takeoverWarn:
        'أعلى رقم ظهر هنا: {{highest}}. سيتابع هذا الجهاز من {{start}}. تأكد أولًا أن لدى هذا الجهاز أحدث البيانات (زامن، أو استورد أحدث ملف).',
      takeover: 'تولي الترقيم',
      takeoverAsk:
        'اكتب رمز PIN أو كلمة مرور المالك مرة أخرى للتأكيد. لا يمكن التراجع عن هذا؛ وإذا عاد الجهاز القديم فسيتوقف عن إصدار الأرقام.',
      ownerSecret: 'رمز PIN أو كلمة مرور المالك',
      wrongSecret: 'هذا ليس رمز PIN المالك ولا كلمة مروره.',
      withoutCloud: 'لا يوجد اتصال بالسحابة. أؤكد أن هذا الجهاز استورد أحدث ملف مزامنة من الجهاز الذي يُصدر الأرقام.',
      withoutCloudRestored:
        'لا يوجد اتصال بالسحابة. أؤكد أن هذا الجهاز استُعيد من أحدث نسخة احتياطية له، وقد أُنشئت بعد آخر رقم ملف أصدره.',
      tookOver: 'هذا الجهاز يُصدر الأرقام الآن.',
      waitingFor: 'في انتظار قبول {{name}} للدور.',
      cancelHandoff: 'إلغاء النقل',
      cancelUnchecked:
        'تعذّر على Quillora أن يتحقق عبر السحابة مما إذا كان {{name}} قد قبِل الدور بالفعل. إن كان قد قبِله، فقد يعطي الجهازان الأرقام نفسها. هل تلغي النقل رغم ذلك؟',
      cancelAnyway: 'إلغاء النقل رغم ذلك',
      devices: 'أجهزة هذه العيادة',
      issuerBadge: 'يُصدر الأرقام',
      revokedBadge: 'أزاله مالك العيادة',
      lastSeen: 'آخر ظهور {{when}}',
      joinedOn: 'انضم في {{when}}',
      formerBadge: 'هذا الجهاز قبل الاستعادة',
      formerOfBadge: '«{{name}}» قبل استعادته',
      discardedBadge: 'لم يعد مستخدمًا',
      rename: 'إعادة التسمية',
      renameOf: 'إعادة تسمية «{{name}}»',
      renameOfIn: 'إعادة تسمية «{{name}}» ({{state}})',
      newName: 'الاسم الجديد لـ«{{name}}»',
      saveName: 'احفظ الاسم',
      renamed: 'حُفظ اسم الجهاز. تراه الأجهزة الأخرى بعد مزامنتها التالية.',
      restoredTitle: 'استُعيد هذا الجهاز من نسخة احتياطية وصارت له هوية جديدة',
      restoredWhy:
        'الاستعادة بـ«استبدال كل شيء» تعطي الجهاز هوية جديدة حتى لا يتشارك جهازان هوية واحدة. وما زالت العيادة تعرف هذا الجهاز بهويته قبل الاستعادة.',
      restoredNumbering:
        'ما زال ترقيم الملفات باسم تلك الهوية السابقة، فلا تُفتح ملفات مرضى جديدة هنا حتى يُتولّى الترقيم.',
      restoredCloud: 'لا تعرف الخدمة السحابية الهوية الجديدة بعد، فلا يزامن هذا الجهاز عبرها حتى يربطه المالك.',
      restoredStepConnect:
        'يربط المالك هذا الجهاز: في الإعدادات، «الأمان والاسترداد»، «تفعيل الاسترداد عبر الحساب»، بتسجيل الدخول مرة واحدة بحساب المالك.',
      restoredOpenSecurity: 'فتح الإعدادات',
      restoredStepTakeover: 'يتولى المالك الترقيم: «تولي الترقيم» في شاشة أرقام الملفات.',
      restoredStepTakeoverHere: 'يتولى المالك الترقيم من هذه الشاشة.',
      restoredOpenIssuer: 'فتح أرقام الملفات',
      restoredOwnerOnly: 'مالك العيادة وحده يستطيع القيام بهذه الخطوات.',
    },
    errors: {
      takeover_needs_online: 'يحتاج تولي الدور إلى أحدث البيانات من السحابة أولًا، وتعذّر الوصول إلى السحابة.',
      takeover_taken: 'تولى جهاز آخر دور ترقيم الملفات بالفعل. زامن ثم راجع شاشة أرقام الملفات.',
      handoff_accepted: 'قبِل الجهاز الآخر الدور بالفعل وهو يعطي الأرقام الآن، فلم يعد ممكنًا إلغاء النقل.',
      handoff_cancel_unchecked: 'تعذّر التحقق مما إذا كان الجهاز الآخر قد قبِل الدور بالفعل.',
    },
  },
};
