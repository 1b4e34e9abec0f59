import type { DictionaryPart } from '../types';

// Codes of failed sync work: the native reply carries only the code.
export const syncErrorTexts: DictionaryPart = {
  en: {
    errors: {
      sync_update_app: 'The other device uses a newer version of Quillora. Update Quillora on this device first.',
      sync_other_org: 'This file belongs to another clinic.',
      sync_corrupt: 'The sync data is damaged or was made with another clinic key. Nothing was changed.',
      sync_not_file: 'This is not a Quillora sync file.',
      sync_clock_ahead:
        "A device's clock is more than a day ahead. Fix the date and time on that device, then sync again. Nothing was changed.",
      sync_offline: 'Could not reach the sync service. It will try again by itself.',
      sync_refused: 'The sync service refused the request.',
      sync_io: 'The file could not be read or written.',
      sync_cancelled: 'Stopped. What was already received is saved.',
      sync_older_copy:
        "This computer's data came back from an older copy; it now syncs as a new computer: what was done here since the copy goes out under its new identity, and what the clinic's other computers did meanwhile comes back with the next sync.",
    },
  },
  ar: {
    errors: {
      sync_update_app: 'الجهاز الآخر يستخدم إصدارًا أحدث من Quillora. حدّث Quillora على هذا الجهاز أولًا.',
      sync_other_org: 'هذا الملف يخص عيادة أخرى.',
      sync_corrupt: 'بيانات المزامنة تالفة أو أُنشئت بمفتاح عيادة أخرى. لم يتغير شيء.',
      sync_not_file: 'هذا ليس ملف مزامنة من Quillora.',
      sync_clock_ahead:
        'ساعة أحد الأجهزة متقدمة أكثر من يوم. صحّح التاريخ والوقت على ذلك الجهاز ثم زامن مرة أخرى. لم يتغير شيء.',
      sync_offline: 'تعذّر الوصول إلى خدمة المزامنة. ستحاول مرة أخرى تلقائيًا.',
      sync_refused: 'رفضت خدمة المزامنة الطلب.',
      sync_io: 'تعذّرت قراءة الملف أو كتابته.',
      sync_cancelled: 'توقّف. ما استُلم حتى الآن محفوظ.',
      sync_older_copy:
        'عادت بيانات هذا الجهاز من نسخة أقدم؛ فصار يزامن بوصفه جهازًا جديدًا: ما أُنجز عليه منذ تلك النسخة يُرسل بهويته الجديدة، وما أنجزته أجهزة العيادة الأخرى في الأثناء يعود مع المزامنة التالية.',
    },
  },
};
