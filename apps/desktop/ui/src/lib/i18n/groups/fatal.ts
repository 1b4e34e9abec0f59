import type { DictionaryPart } from '../types';

// The start-up failure pages.
export const fatalTexts: DictionaryPart = {
  en: {
    fatal: {
      title: 'Quillora cannot open its database',
      body: 'Your data has not been changed. Contact support and include this message:',
      dataFolder: {
        title: 'Quillora cannot use its data folder',
        notAFolder: 'Something that is not a folder, such as a file, stands where Quillora keeps its data:',
        cannotBeMade: 'Quillora could not create the folder where it keeps its data:',
        moveIt: 'Your data has not been changed. Move or rename what stands there, then start Quillora again.',
        allowIt:
          'Your data has not been changed. Check that the folders above it exist and that this account may write there, then start Quillora again.',
      },
      machineKey: {
        title: "Quillora cannot use this computer's key",
        notAKey:
          "Something that is not this computer's key, such as a folder or a special file, stands where Quillora keeps that key:",
        cannotBeMade: "Quillora could not create the file where it keeps this computer's key:",
        moveIt: 'Your data has not been changed. Move or rename what stands there, then start Quillora again.',
        allowIt:
          'Your data has not been changed. Check that the folders above it exist and that this account may write there, then start Quillora again.',
      },
      migration: {
        title: 'The update could not finish',
        restored:
          'Quillora could not prepare your data for the new version. Nothing was lost: your data was put back exactly as it was before the update.',
        notRestored:
          'Quillora could not prepare your data for the new version, and could not put it back automatically. Do not delete anything. Restore the backup made before the update (Backup & restore) or contact support.',
        next: 'Install the previous version of Quillora (your data works with it) and send the diagnostic report to support.',
        details: 'Technical details',
      },
    },
  },
  ar: {
    fatal: {
      title: 'تعذّر على Quillora فتح قاعدة البيانات',
      body: 'لم يتغيّر شيء في بياناتك. تواصل مع الدعم الفني وأرفق هذه الرسالة:',
      dataFolder: {
        title: 'تعذّر على Quillora استخدام مجلد البيانات',
        notAFolder: 'يوجد في المكان الذي يحفظ فيه Quillora بياناته شيء ليس مجلدًا، كملف مثلًا:',
        cannotBeMade: 'تعذّر على Quillora إنشاء المجلد الذي يحفظ فيه بياناته:',
        moveIt: 'لم يتغيّر شيء في بياناتك. انقل ما يوجد هناك أو غيّر اسمه، ثم شغّل Quillora من جديد.',
        allowIt:
          'لم يتغيّر شيء في بياناتك. تأكد من وجود المجلدات التي فوقه ومن أن هذا الحساب يستطيع الكتابة فيها، ثم شغّل Quillora من جديد.',
      },
      machineKey: {
        title: 'تعذّر على Quillora استخدام مفتاح هذا الجهاز',
        notAKey: 'يوجد في المكان الذي يحفظ فيه Quillora مفتاح هذا الجهاز شيء ليس مفتاحه، كمجلد أو ملف خاص:',
        cannotBeMade: 'تعذّر على Quillora إنشاء الملف الذي يحفظ فيه مفتاح هذا الجهاز:',
        moveIt: 'لم يتغيّر شيء في بياناتك. انقل ما يوجد هناك أو غيّر اسمه، ثم شغّل Quillora من جديد.',
        allowIt:
          'لم يتغيّر شيء في بياناتك. تأكد من وجود المجلدات التي فوقه ومن أن هذا الحساب يستطيع الكتابة فيها، ثم شغّل Quillora من جديد.',
      },
      migration: {
        title: 'تعذّر إكمال التحديث',
        restored:
          'تعذّر على Quillora تجهيز بياناتك للإصدار الجديد. لم يُفقد شيء: أُعيدت بياناتك كما كانت تمامًا قبل التحديث.',
        notRestored:
          'تعذّر على Quillora تجهيز بياناتك للإصدار الجديد، وتعذّرت إعادتها تلقائيًا إلى ما كانت عليه. لا تحذف أي شيء. استعد النسخة الاحتياطية التي أُنشئت قبل التحديث (النسخ الاحتياطي والاستعادة) أو تواصل مع الدعم الفني.',
        next: 'ثبّت الإصدار السابق من Quillora (بياناتك تعمل معه) وأرسل تقرير التشخيص إلى الدعم الفني.',
        details: 'التفاصيل الفنية',
      },
    },
  },
};
