import type { DictionaryPart } from '../../lib/i18n/types';

// Texts of the restore panel and the restore error codes.
export const restoreTexts: DictionaryPart = {
  en: {
    backup: {
      restore: {
        title: 'Restore from a backup',
        hint: 'Merge a backup into this clinic safely, or replace everything with the backup.',
        freshHint: "Restoring on a new PC: choose the backup file and type the clinic's recovery code.",
        pick: 'Choose a backup file…',
        pickTitle: 'Choose a backup file',
        needsCode:
          "This backup belongs to another installation. Type the clinic's recovery code (from the recovery sheet) to open it.",
        needsAccount:
          "This backup belongs to another installation. Sign in with the clinic owner's account to open it.",
        code: 'Recovery code',
        open: 'Open backup',
        account: "Use the owner's account instead of the recovery code",
        accountOpen: 'Sign in and open the backup',
        madeAt: 'Made',
        version: 'App version',
        counts: {
          patients: 'Patients',
          appointments: 'Appointments',
          visits: 'Visits',
          invoices: 'Invoices',
          payments: 'Payments',
        },
        attachments: 'Attachments',
        olderSchema: 'This backup is from an older version. It will be upgraded automatically while restoring.',
        mode: 'How to restore',
        merge: 'Merge (recommended)',
        mergeHint:
          'Adds what is missing here and takes newer versions of records from the backup. Nothing newer on this PC is overwritten.',
        otherClinic: 'Not available: this backup belongs to a different clinic.',
        replace: 'Replace everything',
        replaceHint:
          'All data on this PC is replaced by the backup. A safety backup of the current data is made first.',
        replaceWarning:
          'Everything entered on this PC after this backup was made will be gone from the app (it stays in the safety backup), except what was already sent to the clinic’s other computers or the cloud: that comes back with the next sync. The app restarts afterwards.',
        typeName: 'To confirm, type the clinic name: {{name}}',
        deviceName: 'Name of this computer',
        deviceNameHint: 'For example: Reception',
        settingsFromDefaults:
          'This backup was not made on this PC: its backup folder and schedule start again from the defaults. Check them on the Backup screen afterwards.',
        progress: 'Restore progress',
        restoreHere: 'Restore on this PC',
        replaceNow: 'Replace everything now',
        mergeNow: 'Merge now',
        mergeDone:
          'Merged. Added: {{added}}, updated: {{updated}}, already up to date here: {{kept}}, attachments copied: {{blobs}}.',
        conflicts: 'Records that could not be merged: {{n}}.',
        restarting: 'Restore prepared. The app restarts now to finish.',
      },
    },
    errors: {
      backup_none_chosen: 'Choose a backup file first.',
      backup_not_vxbak: 'This is not a Quillora backup file.',
      backup_needs_code: "Type the clinic's recovery code to open this backup.",
      backup_wrong_code:
        'The recovery code does not open this backup. If the code is right, the backup file may be damaged: try another backup.',
      backup_unreadable: 'The backup file cannot be read.',
      backup_too_new: 'This backup was made by a newer version of Quillora. Update the app first, then restore.',
      backup_other_org: 'This backup belongs to a different clinic and cannot be merged here.',
      restore_confirm_mismatch: 'The clinic name you typed does not match.',
    },
  },
  ar: {
    backup: {
      restore: {
        title: 'الاستعادة من نسخة احتياطية',
        hint: 'ادمج نسخة احتياطية في هذه العيادة بأمان، أو استبدل كل شيء بالنسخة.',
        freshHint: 'الاستعادة على جهاز جديد: اختر ملف النسخة الاحتياطية واكتب رمز استرداد العيادة.',
        pick: 'اختر ملف نسخة احتياطية…',
        pickTitle: 'اختر ملف نسخة احتياطية',
        needsCode: 'هذه النسخة تخص تثبيتًا آخر. اكتب رمز استرداد العيادة (من ورقة الاسترداد) لفتحها.',
        needsAccount: 'هذه النسخة تخص تثبيتًا آخر. سجّل الدخول بحساب مالك العيادة لفتحها.',
        code: 'رمز الاسترداد',
        open: 'افتح النسخة',
        account: 'استخدم حساب المالك بدلًا من رمز الاسترداد',
        accountOpen: 'سجّل الدخول وافتح النسخة',
        madeAt: 'أُنشئت',
        version: 'إصدار البرنامج',
        counts: {
          patients: 'المرضى',
          appointments: 'المواعيد',
          visits: 'الزيارات',
          invoices: 'الفواتير',
          payments: 'المدفوعات',
        },
        attachments: 'المرفقات',
        olderSchema: 'هذه النسخة من إصدار أقدم، وستُرقّى تلقائيًا أثناء الاستعادة.',
        mode: 'طريقة الاستعادة',
        merge: 'دمج (موصى به)',
        mergeHint: 'يضيف الناقص هنا ويأخذ الأحدث من السجلات من النسخة. لا يُستبدل شيء أحدث على هذا الجهاز.',
        otherClinic: 'غير متاح: هذه النسخة تخص عيادة أخرى.',
        replace: 'استبدال كل شيء',
        replaceHint: 'تُستبدل كل البيانات على هذا الجهاز بالنسخة. تُنشأ أولًا نسخة أمان من البيانات الحالية.',
        replaceWarning:
          'كل ما أُدخل على هذا الجهاز بعد إنشاء هذه النسخة سيختفي من البرنامج (ويبقى في نسخة الأمان)، إلا ما أُرسل بالفعل إلى أجهزة العيادة الأخرى أو إلى الخدمة السحابية: فهذا يعود مع المزامنة التالية. يُعاد تشغيل البرنامج بعد ذلك.',
        typeName: 'للتأكيد، اكتب اسم العيادة: {{name}}',
        deviceName: 'اسم هذا الجهاز',
        deviceNameHint: 'مثلًا: جهاز الاستقبال',
        settingsFromDefaults:
          'لم تُنشأ هذه النسخة على هذا الجهاز: يبدأ مجلد النسخ الاحتياطي وجدوله من جديد بالقيم الافتراضية. راجعهما في شاشة النسخ الاحتياطي بعد ذلك.',
        progress: 'تقدّم الاستعادة',
        restoreHere: 'استعد على هذا الجهاز',
        replaceNow: 'استبدل كل شيء الآن',
        mergeNow: 'ادمج الآن',
        mergeDone:
          'تم الدمج. المضاف: {{added}}، المحدَّث: {{updated}}، المحدَّث هنا أصلًا: {{kept}}، المرفقات المنسوخة: {{blobs}}.',
        conflicts: 'سجلات تعذّر دمجها: {{n}}.',
        restarting: 'الاستعادة جاهزة. يُعاد تشغيل البرنامج الآن لإتمامها.',
      },
    },
    errors: {
      backup_none_chosen: 'اختر ملف نسخة احتياطية أولًا.',
      backup_not_vxbak: 'هذا ليس ملف نسخة احتياطية من Quillora.',
      backup_needs_code: 'اكتب رمز استرداد العيادة لفتح هذه النسخة.',
      backup_wrong_code:
        'رمز الاسترداد لا يفتح هذه النسخة. إن كان الرمز صحيحًا فقد يكون ملف النسخة تالفًا: جرّب نسخة أخرى.',
      backup_unreadable: 'تعذّرت قراءة ملف النسخة الاحتياطية.',
      backup_too_new: 'أُنشئت هذه النسخة بإصدار أحدث من Quillora. حدّث البرنامج أولًا ثم استعد.',
      backup_other_org: 'هذه النسخة تخص عيادة أخرى ولا يمكن دمجها هنا.',
      restore_confirm_mismatch: 'اسم العيادة الذي كتبته غير مطابق.',
    },
  },
};
