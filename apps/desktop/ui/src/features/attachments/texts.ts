import type { DictionaryPart } from '../../lib/i18n/types';

// Texts of the attachments tab, the missing-file notice it shares with the
// clinical images, and the file error codes.
export const attachmentTexts: DictionaryPart = {
  en: {
    attachments: {
      add: 'Add files',
      empty: 'No attachments yet. Add X-rays, photos, reports or other documents.',
      added_one: '{{count}} file added',
      added_other: '{{count}} files added',
      notAvailable: 'Not on this device yet',
      addedBy: 'Added {{time}} by {{user}}',
      saveCopy: 'Save a copy',
      rename: 'Rename',
      deleteConfirm: 'Move “{{name}}” to the Trash?',
      noPreview: "This file type can't be shown here. Use “Save a copy” to open it with another program.",
      zoomOut: 'Zoom out',
      fit: 'Fit to window',
      zoomIn: 'Zoom in',
      fileTitle: 'Title',
      notes: 'Notes',
    },
    sync: {
      imageNotYet: 'Image not yet synced. The record is here but its file has not arrived on this device.',
      imageFetch: 'Fetch it now',
      imageNotUploaded: 'The other device has not uploaded it yet. Try again after it syncs.',
    },
    errors: {
      blob_missing: 'This file has not reached this device yet.',
      blob_corrupt: "This file is damaged and can't be opened.",
      file_too_large: 'Files can be at most 50 MB.',
      file_unreadable: 'The file could not be read.',
      file_empty: 'This file is empty (0 bytes), so there is nothing to add.',
      sync_not_configured: 'Cloud sync is not set up on this device yet.',
    },
  },
  ar: {
    attachments: {
      add: 'إضافة ملفات',
      empty: 'لا توجد مرفقات بعد. أضف الأشعة أو الصور أو التقارير أو أي مستندات.',
      added_zero: 'تمت إضافة {{count}} ملف',
      added_one: 'تمت إضافة {{count}} ملف',
      added_two: 'تمت إضافة {{count}} ملف',
      added_few: 'تمت إضافة {{count}} ملفات',
      added_many: 'تمت إضافة {{count}} ملفًا',
      added_other: 'تمت إضافة {{count}} ملف',
      notAvailable: 'لم يصل إلى هذا الجهاز بعد',
      addedBy: 'أُضيف {{time}} بواسطة {{user}}',
      saveCopy: 'حفظ نسخة',
      rename: 'إعادة تسمية',
      deleteConfirm: 'نقل «{{name}}» إلى سلة المحذوفات؟',
      noPreview: 'لا يمكن عرض هذا النوع من الملفات هنا. استخدم «حفظ نسخة» لفتحه ببرنامج آخر.',
      zoomOut: 'تصغير',
      fit: 'ملاءمة النافذة',
      zoomIn: 'تكبير',
      fileTitle: 'العنوان',
      notes: 'ملاحظات',
    },
    sync: {
      imageNotYet: 'الصورة لم تصل بعد. السجل موجود هنا لكن ملفها لم يصل إلى هذا الجهاز.',
      imageFetch: 'اجلبها الآن',
      imageNotUploaded: 'الجهاز الآخر لم يرفعها بعد. حاول مرة أخرى بعد أن يزامن.',
    },
    errors: {
      blob_missing: 'هذا الملف لم يصل إلى هذا الجهاز بعد.',
      blob_corrupt: 'هذا الملف تالف ولا يمكن فتحه.',
      file_too_large: 'الحد الأقصى لحجم الملف ٥٠ ميجابايت.',
      file_unreadable: 'تعذّرت قراءة الملف.',
      file_empty: 'هذا الملف فارغ (0 بايت)، فلا شيء فيه لإضافته.',
      sync_not_configured: 'المزامنة السحابية غير مُعدّة على هذا الجهاز بعد.',
    },
  },
};
