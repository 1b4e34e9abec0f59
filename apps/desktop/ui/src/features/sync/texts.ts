import type { DictionaryPart } from '../../lib/i18n/types';

// The sync screen. The image texts under `sync` and `errors.sync_not_configured`
// belong to the patient screens' dictionary.
export const syncTexts: DictionaryPart = {
  en: {
    sync: {
      pageTitle: 'Sync',
      pageHint: "Keeps this device and the clinic's other devices up to date, through the cloud or with a flash drive.",
      statusTitle: 'Cloud sync',
      now: 'Sync now',
      done: 'Sync finished',
      online: 'Online',
      offline: 'Offline - will retry',
      notSetUp: 'Not set up',
      lastSync: 'Last sync: {{when}}',
      neverSynced: 'Not synced yet',
      neverSyncedCloud: 'Not synced through the cloud yet',
      notConfigured:
        'Cloud sync will work once the clinic account is connected (next update). Until then, use the flash drive below.',
      offlineHint:
        'No connection right now. Nothing is lost: changes are kept and sent as soon as the connection is back.',
      offlineNow: 'Could not reach the sync service. Check the internet connection, then press "Sync now" again.',
      olderCopy: { title: 'This computer came back from an older copy and now has a new identity' },
      cloudState: {
        removed: {
          badge: 'Removed from the clinic',
          hint: "The clinic's owner removed this computer, so it no longer syncs through the cloud. Its data stays on it, but changes made here no longer reach the clinic's other computers through the cloud.",
        },
        untrusted: {
          badge: 'Certificate not trusted',
          hint: "This computer does not trust the cloud server's certificate, so it does not connect until that is put right; trying again does not help. Nothing is lost: changes are kept on this computer. Contact support.",
        },
        olderCopy: {
          badge: 'Now syncing as a new computer',
          hint: "This computer's data came back from an older copy; it now syncs as a new computer: what was done here since the copy goes out under its new identity, and what the clinic's other computers did meanwhile comes back with the next sync.",
        },
        notIntroduced: {
          badge: 'Not yet known to the cloud service',
          hint: 'The cloud service does not know this computer yet, so it cannot sync through the cloud. The owner signs in once under Security to connect it. Until then changes are kept here and move by flash drive or sync file.',
        },
      },
      lastResult: 'Last activity {{when}}',
      result:
        'Sent {{sent}} · Received {{received}} · Conflicts merged {{conflicts}} · Possible duplicates {{duplicates}}',
      resultImages: 'Images sent {{sent}}, received {{received}}',
      quarantine: {
        body_one:
          "{{device}}: {{count}} batch is held back because that computer's date is more than a day ahead. Nothing is lost. Ask them to fix the date; it is applied after that.",
        body_other:
          "{{device}}: {{count}} batches are held back because that computer's date is more than a day ahead. Nothing is lost. Ask them to fix the date; they are applied after that.",
      },
      ownAhead: {
        title: "This PC's date is ahead",
        body: "This PC's date is more than a day ahead of the server, so its changes are held back until the date is fixed. Your data on this PC is safe.",
        stamps:
          'Changes made on this computer while its clock was ahead still carry the later time, so other computers would refuse them.',
        repair: "Repair this computer's clock stamps",
        repaired: 'Clock stamps repaired. Changes stamped again: {{n}}.',
      },
      clockWarning: 'The clock of "{{device}}" is about {{minutes}} minutes ahead. Check its date and time.',
      lookAtConflicts:
        'To review: overlapping appointments {{schedule}}, repeated numbers {{numbers}}, recently overwritten values {{overwritten}}, possible duplicate files {{duplicates}}',
      devices: 'Devices',
      thisDevice: 'this device',
      deviceRevoked: 'removed',
      deviceDiscarded: 'no longer in use',
      deviceFormer: 'this computer before the restore',
      deviceFormerOf: '“{{name}}” before its restore',
      progress: 'Progress',
      imported:
        'Changes received: {{changed}}. Conflicts merged: {{conflicts}}. Possible duplicates: {{duplicates}}. Images: {{images}}.',
      quick: {
        title: 'Quick sync by flash drive',
        hint: "No internet needed. On each computer: first put your changes on the drive, then take the other computer's changes from it.",
        step1: '{{stepOne}}. Export to the drive',
        step1Hint: "Plug in the drive, choose it, and this computer's changes are saved there.",
        step2: '{{stepTwo}}. Import from the drive',
        step2Hint: "Plug the drive into this computer, choose it, and the other computers' changes are added.",
        export: 'Export to the drive',
        import: 'Import from the drive',
        pickDrive: 'Choose the flash drive (or a folder on it)',
        exported: 'Saved {{file}} ({{rows}} records).',
        nothingNew: 'Nothing new on the drive.',
      },
      files: {
        title: 'Sync files',
        hint: 'For moving everything with a file. A full file holds everything and can always be imported; a quick file holds only what changed since your last export.',
        exportFull: 'Export a full file',
        exportSince: 'Export changes since last export',
        import: 'Import a file',
        saveTitle: 'Save the sync file',
        pickTitle: 'Choose a sync file',
        exported: 'Saved {{file}}: {{rows}} records and {{images}} images.',
        picked: '{{file}} from {{from}}: {{rows}} records, made {{when}} ({{kind}}).',
        kindFull: 'full file',
        kindQuick: 'quick file',
        apply: 'Import it',
        gap: 'This file does not cover everything before it. If something is missing, ask for a full file.',
        imagesMissing: '{{count}} images are still missing here; they arrive with the next cloud sync or a full file.',
        isBackup: 'This is a Quillora backup, not a sync file. A backup is opened with Restore on the Backup screen.',
        toRestore: 'Go to Restore',
      },
      settings: {
        title: 'Automatic sync',
        hint: 'A change is sent a few seconds after you make it. The cloud is checked regularly while the computer is online.',
        auto: 'Sync automatically',
        interval: 'Check the cloud every',
        seconds: '{{n}} seconds',
        adaptive:
          'When nothing has changed for about {{quietMinutes}} minutes, checking slows down to every {{slowMinutes}} minutes. It speeds up again when you change something or open My day, the queue or this screen.',
      },
      history: {
        title: 'Recent syncs',
        when: 'When',
        channel: 'Channel',
        outcome: 'Result',
      },
      channel: {
        cloud: 'Cloud',
        file_export: 'File export',
        file_import: 'File import',
      },
    },
    errors: {
      sync_busy: 'A sync is already running.',
    },
  },
  ar: {
    sync: {
      pageTitle: 'المزامنة',
      pageHint: 'تُبقي هذا الجهاز وأجهزة العيادة الأخرى محدّثة، عبر السحابة أو بذاكرة فلاش.',
      statusTitle: 'المزامنة السحابية',
      now: 'زامن الآن',
      done: 'اكتملت المزامنة',
      online: 'متصل',
      offline: 'غير متصل - ستُعاد المحاولة',
      notSetUp: 'غير مُعدّة',
      lastSync: 'آخر مزامنة: {{when}}',
      neverSynced: 'لم تتم المزامنة بعد',
      neverSyncedCloud: 'لم تتم المزامنة عبر السحابة بعد',
      notConfigured:
        'ستعمل المزامنة السحابية بعد ربط حساب العيادة (في التحديث القادم). حتى ذلك الحين، استخدم ذاكرة الفلاش أدناه.',
      offlineHint: 'لا يوجد اتصال الآن. لن يضيع شيء: التغييرات محفوظة وتُرسل فور عودة الاتصال.',
      offlineNow: 'تعذّر الوصول إلى خدمة المزامنة. افحص اتصال الإنترنت ثم اضغط «زامن الآن» مرة أخرى.',
      olderCopy: { title: 'عاد هذا الجهاز من نسخة أقدم وصارت له هوية جديدة' },
      cloudState: {
        removed: {
          badge: 'أُزيل من العيادة',
          hint: 'أزال مالك العيادة هذا الجهاز، فلم يعد يزامن عبر السحابة. تبقى بياناته عليه، لكن ما يُغيَّر هنا لم يعد يصل إلى أجهزة العيادة الأخرى عبر السحابة.',
        },
        untrusted: {
          badge: 'الشهادة غير موثوقة',
          hint: 'لا يثق هذا الجهاز بشهادة الخادم السحابي، فلا يتصل به حتى يُصحَّح ذلك؛ ولا تفيد إعادة المحاولة. لن يضيع شيء: التغييرات محفوظة على هذا الجهاز. تواصل مع الدعم الفني.',
        },
        olderCopy: {
          badge: 'يزامن الآن بوصفه جهازًا جديدًا',
          hint: 'عادت بيانات هذا الجهاز من نسخة أقدم؛ فصار يزامن بوصفه جهازًا جديدًا: ما أُنجز عليه منذ تلك النسخة يُرسل بهويته الجديدة، وما أنجزته أجهزة العيادة الأخرى في الأثناء يعود مع المزامنة التالية.',
        },
        notIntroduced: {
          badge: 'غير معروف للخدمة السحابية بعد',
          hint: 'لا تعرف الخدمة السحابية هذا الجهاز بعد، فلا يمكنه المزامنة عبرها. يسجّل المالك الدخول مرة واحدة من قسم الأمان لربطه. حتى ذلك الحين تبقى التغييرات محفوظة هنا وتنتقل بذاكرة الفلاش أو بملف مزامنة.',
        },
      },
      lastResult: 'آخر نشاط {{when}}',
      result: 'أُرسل {{sent}} · استُلم {{received}} · تعارضات مدموجة: {{conflicts}} · ملفات مكررة محتملة: {{duplicates}}',
      resultImages: 'صور أُرسلت {{sent}}، استُلمت {{received}}',
      quarantine: {
        body_zero:
          '{{device}}: لا توجد دفعات محجوزة ({{count}}) لأن تاريخ ذلك الكمبيوتر متقدم أكثر من يوم. لن يضيع شيء. اطلب منهم تصحيح التاريخ؛ وستُطبَّق بعد ذلك.',
        body_one:
          '{{device}}: دفعة واحدة ({{count}}) محجوزة لأن تاريخ ذلك الكمبيوتر متقدم أكثر من يوم. لن يضيع شيء. اطلب منهم تصحيح التاريخ؛ وستُطبَّق بعد ذلك.',
        body_two:
          '{{device}}: دفعتان ({{count}}) محجوزتان لأن تاريخ ذلك الكمبيوتر متقدم أكثر من يوم. لن يضيع شيء. اطلب منهم تصحيح التاريخ؛ وستُطبَّقان بعد ذلك.',
        body_few:
          '{{device}}: {{count}} دفعات محجوزة لأن تاريخ ذلك الكمبيوتر متقدم أكثر من يوم. لن يضيع شيء. اطلب منهم تصحيح التاريخ؛ وستُطبَّق بعد ذلك.',
        body_many:
          '{{device}}: {{count}} دفعة محجوزة لأن تاريخ ذلك الكمبيوتر متقدم أكثر من يوم. لن يضيع شيء. اطلب منهم تصحيح التاريخ؛ وستُطبَّق بعد ذلك.',
        body_other:
          '{{device}}: {{count}} دفعة محجوزة لأن تاريخ ذلك الكمبيوتر متقدم أكثر من يوم. لن يضيع شيء. اطلب منهم تصحيح التاريخ؛ وستُطبَّق بعد ذلك.',
      },
      ownAhead: {
        title: 'تاريخ هذا الكمبيوتر متقدم',
        body: 'تاريخ هذا الكمبيوتر متقدم أكثر من يوم عن الخادم، لذلك تُحجز تغييراته حتى يُصحَّح التاريخ. بياناتك على هذا الكمبيوتر آمنة.',
        stamps:
          'التغييرات التي أُجريت على هذا الكمبيوتر وساعته متقدمة ما زالت تحمل الوقت المتقدم، فسترفضها الأجهزة الأخرى.',
        repair: 'إصلاح طوابع الوقت على هذا الكمبيوتر',
        repaired: 'أُصلحت طوابع الوقت. التغييرات التي خُتمت من جديد: {{n}}.',
      },
      clockWarning: 'ساعة "{{device}}" متقدمة بنحو {{minutes}} دقيقة. تحقّق من تاريخها ووقتها.',
      lookAtConflicts:
        'للمراجعة: مواعيد متداخلة {{schedule}}، أرقام مكررة {{numbers}}، قيم استُبدلت مؤخرًا {{overwritten}}، ملفات مكررة محتملة {{duplicates}}',
      devices: 'الأجهزة',
      thisDevice: 'هذا الجهاز',
      deviceRevoked: 'أُزيل',
      deviceDiscarded: 'لم يعد مستخدمًا',
      deviceFormer: 'هذا الجهاز قبل الاستعادة',
      deviceFormerOf: '«{{name}}» قبل استعادته',
      progress: 'التقدّم',
      imported:
        'التغييرات المستلمة: {{changed}}. تعارضات مدموجة: {{conflicts}}. ملفات مكررة محتملة: {{duplicates}}. الصور: {{images}}.',
      quick: {
        title: 'مزامنة سريعة بذاكرة فلاش',
        hint: 'لا حاجة للإنترنت. على كل كمبيوتر: ضع تغييراتك على الذاكرة أولًا، ثم خذ منها تغييرات الكمبيوتر الآخر.',
        step1: '{{stepOne}}. التصدير إلى الذاكرة',
        step1Hint: 'وصّل الذاكرة واخترها، فتُحفظ عليها تغييرات هذا الكمبيوتر.',
        step2: '{{stepTwo}}. الاستيراد من الذاكرة',
        step2Hint: 'وصّل الذاكرة بهذا الكمبيوتر واخترها، فتُضاف تغييرات الأجهزة الأخرى.',
        export: 'التصدير إلى الذاكرة',
        import: 'الاستيراد من الذاكرة',
        pickDrive: 'اختر ذاكرة الفلاش (أو مجلدًا عليها)',
        exported: 'حُفظ {{file}} (السجلات: {{rows}}).',
        nothingNew: 'لا جديد على الذاكرة.',
      },
      files: {
        title: 'ملفات المزامنة',
        hint: 'لنقل كل شيء بملف. الملف الكامل يحوي كل شيء ويمكن استيراده دائمًا؛ والملف السريع يحوي ما تغيّر منذ آخر تصدير فقط.',
        exportFull: 'تصدير ملف كامل',
        exportSince: 'تصدير التغييرات منذ آخر تصدير',
        import: 'استيراد ملف',
        saveTitle: 'حفظ ملف المزامنة',
        pickTitle: 'اختر ملف مزامنة',
        exported: 'حُفظ {{file}}: السجلات {{rows}}، والصور {{images}}.',
        picked: '{{file}} من {{from}}: السجلات {{rows}}، أُنشئ {{when}} ({{kind}}).',
        kindFull: 'ملف كامل',
        kindQuick: 'ملف سريع',
        apply: 'استورده',
        gap: 'هذا الملف لا يغطي كل ما سبقه. إن نقص شيء، فاطلب ملفًا كاملًا.',
        imagesMissing: 'ما زالت {{count}} صورة ناقصة هنا؛ تصل مع المزامنة السحابية القادمة أو مع ملف كامل.',
        isBackup:
          'هذا ملف نسخة احتياطية من Quillora، وليس ملف مزامنة. تُفتح النسخة الاحتياطية بالاستعادة في شاشة النسخ الاحتياطي.',
        toRestore: 'الذهاب إلى الاستعادة',
      },
      settings: {
        title: 'المزامنة التلقائية',
        hint: 'يُرسل التغيير بعد ثوانٍ من إجرائه. وتُفحص السحابة بانتظام ما دام الكمبيوتر متصلًا.',
        auto: 'زامن تلقائيًا',
        interval: 'افحص السحابة كل',
        seconds: '{{n}} ثانية',
        adaptive:
          'إذا لم يتغير شيء لنحو {{quietMinutes}} دقائق، يتباطأ الفحص إلى مرة كل {{slowMinutes}} دقائق. ويعود سريعًا عندما تغيّر شيئًا أو تفتح يومي أو قائمة الانتظار أو هذه الشاشة.',
      },
      history: {
        title: 'آخر المزامنات',
        when: 'الوقت',
        channel: 'القناة',
        outcome: 'النتيجة',
      },
      channel: {
        cloud: 'السحابة',
        file_export: 'تصدير ملف',
        file_import: 'استيراد ملف',
      },
    },
    errors: {
      sync_busy: 'توجد مزامنة جارية بالفعل.',
    },
  },
};
