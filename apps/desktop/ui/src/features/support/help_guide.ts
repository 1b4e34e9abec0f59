// The user guide built into the interface, one per language. The help page
// shows it and the build renders it to the PDF guides, so this is the one
// source of its texts. Steps name menus and buttons as the screens show them.
export interface HelpSection {
  title: string;
  steps: string[];
}

export interface HelpAudience {
  title: string;
  sections: HelpSection[];
}

export interface HelpGuide {
  title: string;
  subtitle: string;
  audiences: { reception: HelpAudience; doctors: HelpAudience };
}

export type HelpAudienceName = keyof HelpGuide['audiences'];

const en: HelpGuide = {
  title: 'Quillora: quick guide',
  subtitle: 'For reception and for doctors. Menu names are written exactly as they appear on the screen.',
  audiences: {
    reception: {
      title: 'Reception',
      sections: [
        {
          title: 'Start of the day',
          steps: [
            'Sign in with your user name and PIN or password.',
            'On Home, check the backup card: it shows the last successful backup.',
            'If the card warns that there is no recent backup, press "Back up now".',
          ],
        },
        {
          title: 'New patient',
          steps: [
            'Open Patients and press "New patient".',
            'Enter at least the name and a phone number, then save.',
            'If Quillora proposes a possible duplicate, open the existing file instead of creating a new one.',
            'File numbers are given by the reception computer that issues them; on other computers the number arrives after the next sync.',
          ],
        },
        {
          title: 'Book an appointment',
          steps: [
            'Open Calendar, click a free time of a doctor and press "Book".',
            'Read the warnings about clashes or working hours; book anyway only if you are sure.',
            'From a visit, press "Book next visit" to book the following appointment.',
            'Press "WhatsApp reminder" on the appointment to send the reminder message.',
          ],
        },
        {
          title: 'When the patient arrives',
          steps: [
            'In Waiting room, set the appointment to "Arrived".',
            'For a patient without an appointment, add a "Walk-in".',
            'The doctor sets "In chair" and then "Done"; a wrong change can be undone at once with "Undo".',
            'Doctors see their own list in My day.',
          ],
        },
        {
          title: 'Money: invoices and payments',
          steps: [
            'Open the patient file, tab Billing, and invoice the unbilled work; a zero price is allowed, and the reason for a discount is optional.',
            'Press "Issue invoice"; to correct an issued invoice, use "Correct invoice": it voids the invoice and copies it into a new draft that you edit and issue.',
            'Press "Record payment": a payment cannot exceed what remains; a wrong payment is corrected with "Reverse payment".',
            'Print the receipt with "Print receipt" and a statement with "Print statement".',
          ],
        },
        {
          title: 'Printing',
          steps: [
            'Every printout asks for its language and its paper before printing.',
            'Set up the printer once in Settings; Quillora remembers the choice.',
          ],
        },
        {
          title: 'End of the day',
          steps: [
            'The automatic backup runs every day; check it on Home or in Backup & restore.',
            'When you leave the computer, press "Lock"; at the end of the day press "Sign out".',
          ],
        },
        {
          title: 'If something looks wrong',
          steps: [
            'Write down the reference shown in the error message.',
            'Open About & updates, section Diagnostics, and press "Send the report to support".',
            'Never delete the data folder (Quillora in the folder .local/share of your home folder): it holds all patient data.',
          ],
        },
      ],
    },
    doctors: {
      title: 'Doctors',
      sections: [
        {
          title: 'My day',
          steps: [
            'Open My day to see your patients of the day.',
            'When a patient is "In chair", open the visit from the list.',
          ],
        },
        {
          title: 'The visit and the chart',
          steps: [
            'In the chart, choose a tooth and its surfaces and record the finding.',
            'Open "Colour legend" to read the colours of the chart.',
            'Use "Chart on" to see the chart as it was on an earlier date.',
            'The numbering style is chosen in Settings under "Tooth numbering".',
          ],
        },
        {
          title: 'Treatment plans',
          steps: [
            'Create a plan and add items per tooth, surface, arch or the whole mouth.',
            'Group the items in phases, then press "Accept plan" when the patient agrees.',
            'Press "Print plan" to give the patient a copy.',
          ],
        },
        {
          title: 'Procedures you performed',
          steps: [
            'Record each procedure in the visit; it appears under "Performed in this visit" and updates the chart.',
            'A procedure recorded by mistake is removed with "Undo", which also restores the chart.',
            'Reception bills exactly the work recorded as performed.',
          ],
        },
        {
          title: 'Notes',
          steps: [
            'Write the visit note; "Insert a template…" starts it from a template.',
            'You can edit your note for 24 hours; after that press "Add an addendum".',
          ],
        },
        {
          title: 'Images',
          steps: [
            'In the patient file, tab Images, press "Import images" to add X-rays or photos.',
            'Click an image to view it larger.',
          ],
        },
        {
          title: 'Medical history and alerts',
          steps: [
            "Fill in the patient's medical history in the tab Medical history.",
            'Answers that need attention create alerts, shown in the tab Alerts and at the top of the patient file.',
          ],
        },
      ],
    },
  },
};

const ar: HelpGuide = {
  title: 'Quillora: دليل سريع',
  subtitle: 'للاستقبال وللأطباء. أسماء القوائم مكتوبة كما تظهر على الشاشة تمامًا.',
  audiences: {
    reception: {
      title: 'الاستقبال',
      sections: [
        {
          title: 'بداية اليوم',
          steps: [
            'سجّل الدخول باسم المستخدم والرمز أو كلمة المرور.',
            'في الرئيسية، راجع بطاقة النسخ الاحتياطي: تعرض آخر نسخة ناجحة.',
            'إذا نبّهت البطاقة إلى عدم وجود نسخة حديثة، اضغط «انسخ الآن».',
          ],
        },
        {
          title: 'مريض جديد',
          steps: [
            'افتح المرضى واضغط «مريض جديد».',
            'أدخل الاسم ورقم هاتف على الأقل، ثم احفظ.',
            'إذا اقترح Quillora ملفًا مكررًا محتملًا، افتح الملف الموجود بدل إنشاء ملف جديد.',
            'يعطي حاسوب الاستقبال المسؤول أرقام الملفات؛ وفي الأجهزة الأخرى يصل الرقم بعد المزامنة التالية.',
          ],
        },
        {
          title: 'حجز موعد',
          steps: [
            'افتح التقويم، واختر وقتًا فارغًا لطبيب، واضغط «احجز».',
            'اقرأ تنبيهات التعارض وساعات العمل، ولا تحجز رغمها إلا إذا كنت متأكدًا.',
            'من الزيارة، اضغط «حجز الزيارة التالية» لحجز الموعد القادم.',
            'اضغط «تذكير واتساب» على الموعد لإرسال رسالة التذكير.',
          ],
        },
        {
          title: 'عند وصول المريض',
          steps: [
            'في غرفة الانتظار، اجعل حالة الموعد «وصل».',
            'للمريض بلا موعد، أضف «بدون موعد».',
            'يضع الطبيب «على الكرسي» ثم «انتهى»، ويمكن التراجع فورًا عن أي تغيير خاطئ بـ«تراجع».',
            'يرى الأطباء قائمتهم في يومي.',
          ],
        },
        {
          title: 'المال: الفواتير والمدفوعات',
          steps: [
            'افتح ملف المريض، تبويب الحساب، وأصدر فاتورة بالأعمال غير المفوترة؛ السعر صفر مسموح، وسبب الخصم اختياري.',
            'اضغط «إصدار الفاتورة»؛ ولتصحيح فاتورة صادرة استخدم «تصحيح الفاتورة»: تُلغى الفاتورة وتُنسخ إلى مسودة جديدة تعدّلها ثم تصدرها.',
            'اضغط «تسجيل دفعة»: لا تتجاوز الدفعة المتبقي، وتُصحح الدفعة الخاطئة بـ«عكس الدفعة».',
            'اطبع الإيصال بـ«طباعة الإيصال» وكشف الحساب بـ«طباعة الكشف».',
          ],
        },
        {
          title: 'الطباعة',
          steps: [
            'كل مطبوع يسألك عن لغته وورقه قبل الطباعة.',
            'اضبط الطابعة مرة واحدة في الإعدادات، ويتذكر Quillora اختيارك.',
          ],
        },
        {
          title: 'نهاية اليوم',
          steps: [
            'يعمل النسخ الاحتياطي التلقائي كل يوم؛ راجعه في الرئيسية أو في النسخ الاحتياطي والاستعادة.',
            'عند ترك الحاسوب اضغط «قفل»، وفي نهاية اليوم اضغط «تسجيل الخروج».',
          ],
        },
        {
          title: 'إذا بدا شيء غير صحيح',
          steps: [
            'اكتب المرجع الظاهر في رسالة الخطأ.',
            'افتح عن البرنامج والتحديثات، قسم التشخيص، واضغط «إرسال التقرير إلى الدعم».',
            'لا تحذف مجلد البيانات أبدًا (Quillora داخل المجلد .local/share في مجلدك الشخصي): فيه كل بيانات المرضى.',
          ],
        },
      ],
    },
    doctors: {
      title: 'الأطباء',
      sections: [
        {
          title: 'يومي',
          steps: ['افتح يومي لترى مرضاك اليوم.', 'عندما يكون المريض «على الكرسي»، افتح الزيارة من القائمة.'],
        },
        {
          title: 'الزيارة ومخطط الأسنان',
          steps: [
            'في المخطط، اختر السن وأسطحه وسجّل الملاحظة.',
            'افتح «دليل الألوان» لمعرفة معاني الألوان.',
            'استخدم «المخطط بتاريخ» لرؤية المخطط كما كان في تاريخ سابق.',
            'يُختار نظام الترقيم في الإعدادات تحت «نظام ترقيم الأسنان».',
          ],
        },
        {
          title: 'خطط العلاج',
          steps: [
            'أنشئ خطة وأضف بنودًا لكل سن أو سطح أو فك أو للفم كله.',
            'رتّب البنود في مراحل، ثم اضغط «قبول الخطة» عند موافقة المريض.',
            'اضغط «طباعة الخطة» لإعطاء المريض نسخة.',
          ],
        },
        {
          title: 'الإجراءات التي أجريتها',
          steps: [
            'سجّل كل إجراء في الزيارة؛ يظهر تحت «المنفّذ في هذه الزيارة» ويحدّث المخطط.',
            'يُزال الإجراء المسجل خطأً بـ«تراجع»، فيعود المخطط كما كان.',
            'يفوتر الاستقبال الأعمال المسجلة كمنجزة فقط.',
          ],
        },
        {
          title: 'الملاحظات',
          steps: [
            'اكتب ملاحظة الزيارة؛ «أدرج قالبًا…» يبدأها من قالب.',
            'يمكنك تعديل ملاحظتك خلال 24 ساعة، وبعدها اضغط «إضافة ملحق».',
          ],
        },
        {
          title: 'الصور',
          steps: [
            'في ملف المريض، تبويب الصور، اضغط «استيراد صور» لإضافة الأشعة أو الصور.',
            'اضغط على الصورة لعرضها أكبر.',
          ],
        },
        {
          title: 'التاريخ المرضي والتنبيهات',
          steps: [
            'املأ التاريخ المرضي للمريض في تبويب التاريخ المرضي.',
            'الإجابات التي تحتاج إلى انتباه تُنشئ تنبيهات تظهر في تبويب التنبيهات وأعلى ملف المريض.',
          ],
        },
      ],
    },
  },
};

export const HELP_GUIDES: Record<'ar' | 'en', HelpGuide> = { ar, en };

// `en` gives the English guide, anything else the Arabic one.
export function helpGuide(language: string): HelpGuide {
  return language === 'en' ? en : ar;
}

// The sections whose title, a space and its steps joined by spaces hold the
// trimmed, lower-cased search; an empty search keeps all of them.
export function matchingSections(sections: HelpSection[], search: string): HelpSection[] {
  const needle = search.trim().toLowerCase();
  if (!needle) return sections;
  return sections.filter((section) => `${section.title} ${section.steps.join(' ')}`.toLowerCase().includes(needle));
}
