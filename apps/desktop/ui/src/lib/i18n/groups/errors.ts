import type { DictionaryPart } from '../types';

// Error codes shared by the native side and the forms. A code without a text
// reads as `generic` followed by the native message.
export const sharedErrorTexts: DictionaryPart = {
  en: {
    errors: {
      generic: 'Something went wrong and the action did not finish. Your data is safe. Try again. {{message}}',
      not_authenticated: 'Please sign in.',
      already_issuer: 'This device already issues file numbers.',
      handoff_to_self: 'This device already issues file numbers.',
      no_handoff_for_this_device: 'No hand-over of file numbering is waiting for this device.',
      unknown_device: 'That device is not registered with this clinic.',
      invalid_language: 'Unknown print language.',
      invalid_paper: 'Unknown paper size.',
      invalid_copies: 'Copies must be between {{copiesMin}} and {{copiesMax}}.',
      locked: 'The session is locked.',
      too_many_attempts: 'Too many failed attempts. Wait {{waitSeconds}} seconds and try again.',
      owner_only: 'Only the clinic owner can do this.',
      setup_required: 'Clinic setup is not finished.',
      unavailable: 'The database could not be opened.',
      not_found: 'This item no longer exists (it may have been deleted).',
      forbidden: 'This action is not allowed.',
      bad_credentials: 'Wrong username or PIN/password.',
      recovery_mismatch: 'That does not match your recovery code. Check the sheet and try again.',
      not_an_owner: 'Only the clinic owner can reset their PIN/password with the recovery code.',
      no_recovery_file: 'This database has no recovery copy of its key, so it cannot be opened with a recovery code.',
      rule: 'The change was rejected by a data rule: {{message}}',
      text_not_one_line: 'This must be on one line, without control characters.',
      // A save onto a folder, a device or a missing folder: the saving command's own code.
      export_failed:
        'The export could not be saved under that name. Choose a new or existing file in a folder that exists.',
      report_failed:
        'The import report could not be saved under that name. Choose a new or existing file in a folder that exists.',
      diag_save_failed:
        'The diagnostic report could not be saved under that name. Choose a new or existing file in a folder that exists.',
      copy_failed:
        'The copy could not be saved under that name. Choose a new or existing file in a folder that exists.',
      pdf_save_failed:
        'The PDF could not be saved under that name. Choose a new or existing file in a folder that exists.',
      recovery_save_failed:
        'The recovery sheet could not be saved under that name. Choose a new or existing file in a folder that exists.',
      internal:
        'Something went wrong and the action did not finish. Your data is safe. Try again; if it keeps happening, send a diagnostic report (About & updates, Diagnostics). Reference: {{message}}',
    },
  },
  ar: {
    errors: {
      already_issuer: 'هذا الجهاز يُصدر أرقام الملفات بالفعل.',
      handoff_to_self: 'هذا الجهاز يُصدر أرقام الملفات بالفعل.',
      no_handoff_for_this_device: 'لا يوجد نقل لترقيم الملفات ينتظر هذا الجهاز.',
      unknown_device: 'هذا الجهاز غير مسجّل في هذه العيادة.',
      invalid_language: 'لغة طباعة غير معروفة.',
      invalid_paper: 'مقاس ورق غير معروف.',
      invalid_copies: 'يجب أن يكون عدد النسخ بين {{copiesMin}} و{{copiesMax}}.',
      generic: 'حدث خطأ ولم يكتمل الإجراء. بياناتك آمنة. حاول مرة أخرى. {{message}}',
      not_authenticated: 'يرجى تسجيل الدخول.',
      locked: 'الجلسة مقفلة.',
      too_many_attempts: 'محاولات خاطئة كثيرة. انتظر {{waitSeconds}} ثانية ثم حاول مرة أخرى.',
      owner_only: 'هذا الإجراء متاح لمالك العيادة فقط.',
      setup_required: 'لم يكتمل إعداد العيادة.',
      unavailable: 'تعذّر فتح قاعدة البيانات.',
      not_found: 'هذا العنصر لم يعد موجودًا (ربما تم حذفه).',
      forbidden: 'هذا الإجراء غير مسموح.',
      bad_credentials: 'اسم المستخدم أو رمز الدخول غير صحيح.',
      recovery_mismatch: 'ما أدخلته لا يطابق رمز الاسترداد. راجع الورقة وحاول مرة أخرى.',
      not_an_owner: 'يمكن لمالك العيادة فقط إعادة تعيين رمز الدخول برمز الاسترداد.',
      no_recovery_file: 'لا توجد نسخة استرداد لمفتاح قاعدة البيانات هذه، لذلك لا يمكن فتحها برمز الاسترداد.',
      rule: 'رُفض التغيير بسبب قاعدة في البيانات: {{message}}',
      text_not_one_line: 'يجب أن يكون هذا في سطر واحد، بلا رموز تحكم.',
      export_failed: 'تعذّر حفظ ملف التصدير بهذا الاسم. اختر ملفًا جديدًا أو موجودًا في مجلد موجود.',
      report_failed: 'تعذّر حفظ تقرير الاستيراد بهذا الاسم. اختر ملفًا جديدًا أو موجودًا في مجلد موجود.',
      diag_save_failed: 'تعذّر حفظ تقرير التشخيص بهذا الاسم. اختر ملفًا جديدًا أو موجودًا في مجلد موجود.',
      copy_failed: 'تعذّر حفظ النسخة بهذا الاسم. اختر ملفًا جديدًا أو موجودًا في مجلد موجود.',
      pdf_save_failed: 'تعذّر حفظ ملف PDF بهذا الاسم. اختر ملفًا جديدًا أو موجودًا في مجلد موجود.',
      recovery_save_failed: 'تعذّر حفظ ورقة الاسترداد بهذا الاسم. اختر ملفًا جديدًا أو موجودًا في مجلد موجود.',
      internal:
        'حدث خطأ ولم يكتمل الإجراء. بياناتك آمنة. حاول مرة أخرى، وإذا تكرر الخطأ أرسل تقرير تشخيص (عن البرنامج والتحديثات، التشخيص). المرجع: {{message}}',
    },
  },
};
