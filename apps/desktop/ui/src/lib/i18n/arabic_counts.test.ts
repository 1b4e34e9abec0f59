import { describe, expect, it } from 'vitest';
import { initTranslations } from './translations';

// Sentences with several counts cannot agree with each number in Arabic: each
// count stands after its label instead.
describe('counts in Arabic', () => {
  const t = initTranslations('ar').t;
  it.each([
    [
      'sync.result',
      { sent: '7', received: '3', conflicts: '5', duplicates: '0' },
      'أُرسل 7 · استُلم 3 · تعارضات مدموجة: 5 · ملفات مكررة محتملة: 0',
    ],
    [
      'sync.imported',
      { changed: '7', conflicts: '5', duplicates: '0', images: '2' },
      'التغييرات المستلمة: 7. تعارضات مدموجة: 5. ملفات مكررة محتملة: 0. الصور: 2.',
    ],
    [
      'backup.restore.mergeDone',
      { added: '2', updated: '1', kept: '40', blobs: '0' },
      'تم الدمج. المضاف: 2، المحدَّث: 1، المحدَّث هنا أصلًا: 40، المرفقات المنسوخة: 0.',
    ],
    [
      'sync.lookAtConflicts',
      { schedule: '1', numbers: '0', overwritten: '2', duplicates: '0' },
      'للمراجعة: مواعيد متداخلة 1، أرقام مكررة 0، قيم استُبدلت مؤخرًا 2، ملفات مكررة محتملة 0',
    ],
    ['sync.quick.exported', { file: 'a.qlsync', rows: '7' }, 'حُفظ a.qlsync (السجلات: 7).'],
    ['sync.files.exported', { file: 'a.qlsync', rows: '7', images: '3' }, 'حُفظ a.qlsync: السجلات 7، والصور 3.'],
    ['join.fileInfo', { file: 'a.qlsync', from: 'الاستقبال', rows: '109' }, 'a.qlsync من الاستقبال: السجلات 109.'],
    [
      'dataio.migrate.resultLine',
      { created: '17', merged: '2', skipped: '1', appointments: '5', balances: '4' },
      'مرضى جدد: 17، مدموجون: 2، متخطَّون: 1، مواعيد: 5، أرصدة افتتاحية: 4.',
    ],
  ])('%s', (key, values, text) => {
    expect(t(key, values)).toBe(text);
  });

  // Two is said by the noun's dual form, without the numeral.
  it.each([
    ['patients.resultsMeta', 0, 'لا نتائج (4 مللي ثانية)'],
    ['patients.resultsMeta', 1, 'نتيجة واحدة في 4 مللي ثانية'],
    ['patients.resultsMeta', 2, 'نتيجتان في 4 مللي ثانية'],
    ['patients.resultsMeta', 3, '3 نتائج في 4 مللي ثانية'],
    ['patients.resultsMeta', 11, '11 نتيجة في 4 مللي ثانية'],
    ['billing.selectedWork', 1, '1 بند محدد · 4'],
    ['billing.selectedWork', 2, 'بندان محددان · 4'],
    ['billing.selectedWork', 5, '5 بنود محددة · 4'],
  ])('%s with %i', (key, count, text) => {
    expect(t(key, { count, ms: '4', total: '4' })).toBe(text);
  });
});

// A sentence with one count takes the form of the noun its number asks for.
describe('a single count in Arabic', () => {
  const t = initTranslations('ar').t;
  it.each([
    ['dataio.export.done', 1, 'تم حفظ a.xlsx وفيه صف واحد.'],
    ['dataio.export.done', 2, 'تم حفظ a.xlsx وفيه صفّان.'],
    ['dataio.export.done', 7, 'تم حفظ a.xlsx وفيه 7 صفوف.'],
    ['dataio.export.done', 24, 'تم حفظ a.xlsx وفيه 24 صفًّا.'],
    ['dataio.export.done', 100, 'تم حفظ a.xlsx وفيه 100 صف.'],
    ['dataio.migrate.rows', 1, 'صف بيانات واحد'],
    ['dataio.migrate.rows', 5, '5 صفوف بيانات'],
    ['dataio.migrate.rows', 12, '12 صفًّا من البيانات'],
    [
      'dataio.migrate.confirm',
      7,
      'استيراد 7 مرضى جدد ودمج 0 في ملفات موجودة؟ يُحفظ هذا كعملية واحدة ويُسجَّل في سجل التغييرات.',
    ],
    [
      'dataio.migrate.confirm',
      1,
      'استيراد مريض جديد واحد ودمج 0 في ملفات موجودة؟ يُحفظ هذا كعملية واحدة ويُسجَّل في سجل التغييرات.',
    ],
    [
      'dataio.migrate.confirm',
      15,
      'استيراد 15 مريضًا جديدًا ودمج 0 في ملفات موجودة؟ يُحفظ هذا كعملية واحدة ويُسجَّل في سجل التغييرات.',
    ],
    ['queue.minutes', 0, 'أقل من دقيقة'],
    ['queue.minutes', 7, '7 د'],
    ['nav.waiting', 1, '(عنصر واحد ينتظر)'],
    ['nav.waiting', 2, '(عنصران ينتظران)'],
    ['nav.waiting', 5, '(5 عناصر تنتظر)'],
    ['nav.waiting', 11, '(11 عنصرًا ينتظر)'],
    ['patients.upcomingWhenDeleted', 1, 'لهذا الملف موعد قادم واحد. يبقى محجوزًا ويظهر عليه أن الملف في سلة المحذوفات.'],
    [
      'patients.upcomingWhenDeleted',
      2,
      'لهذا الملف موعدان قادمان. يبقيان محجوزين ويظهر عليهما أن الملف في سلة المحذوفات.',
    ],
    [
      'patients.upcomingWhenDeleted',
      12,
      'المواعيد القادمة لهذا الملف: 12. تبقى محجوزة ويظهر عليها أن الملف في سلة المحذوفات.',
    ],
    [
      'staff.upcomingWhenDeleted',
      1,
      'موعد قادم واحد مع هذا الطبيب. يبقى محجوزًا ويعرضه التقويم موسومًا «في سلة المحذوفات».',
    ],
    [
      'staff.upcomingWhenInactive',
      2,
      'موعدان قادمان مع هذا الطبيب. يبقيان محجوزين ويعرضهما التقويم موسومين «غير نشط».',
    ],
    [
      'staff.upcomingWhenInactive',
      5,
      'المواعيد القادمة مع هذا الطبيب: 5. تبقى محجوزة ويعرضها التقويم موسومة «غير نشط».',
    ],
    ['conflicts.toDuplicates', 1, 'ملف واحد محتمل تكراره للمراجعة'],
    ['conflicts.toDuplicates', 2, 'ملفان محتمل تكرارهما للمراجعة'],
    ['conflicts.toDuplicates', 4, '4 ملفات محتمل تكرارها للمراجعة'],
    ['conflicts.toDuplicates', 25, '25 ملفًا محتمل تكراره للمراجعة'],
  ] as const)('%s with %i', (key, count, text) => {
    expect(
      t(key, { count, file: 'a.xlsx', rows: String(count), n: String(count), create: String(count), merge: '0' }),
    ).toBe(text);
  });
});

// English says one by its own sentence, not "1 files" or "appointments: 1".
describe('a single count in English', () => {
  const t = initTranslations('ar').getFixedT('en');
  it.each([
    [
      'patients.upcomingWhenDeleted',
      1,
      'This file has one upcoming appointment. It stays booked and shows that the file is in the Trash.',
    ],
    [
      'patients.upcomingWhenDeleted',
      3,
      'Upcoming appointments of this file: 3. They stay booked and show that the file is in the Trash.',
    ],
    [
      'staff.upcomingWhenInactive',
      1,
      'One upcoming appointment with this doctor. It stays booked and the calendar shows it marked “Inactive”.',
    ],
    ['conflicts.toDuplicates', 1, 'One possible duplicate file to review'],
    ['conflicts.toDuplicates', 3, '3 possible duplicate files to review'],
  ] as const)('%s with %i', (key, count, text) => {
    expect(t(key, { count })).toBe(text);
  });
});
