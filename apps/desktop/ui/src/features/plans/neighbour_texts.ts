import type { DictionaryPart } from '../../app/i18n/types';

// Labels of the visit and chart screens that the plan screens show too; they
// stay here until those screens hold them.
export const planNeighbourTexts: DictionaryPart = {
  en: {
    visits: { doctor: 'Doctor', noDoctor: 'No doctor' },
    chart: {
      surfaces: 'Surfaces',
      surfacesHint:
        'Leave empty for the whole tooth. M mesial, O occlusal (I incisal on front teeth), D distal, B buccal (F facial on front teeth), L lingual or palatal.',
    },
  },
  ar: {
    visits: { doctor: 'الطبيب', noDoctor: 'بدون طبيب' },
    chart: {
      surfaces: 'الأسطح',
      surfacesHint: 'اتركها فارغة للسن كله. M أنسي، O إطباقي (I قاطع في الأسنان الأمامية)، D وحشي، B شدقي (F وجهي في الأسنان الأمامية)، L لساني أو حنكي.',
    },
  },
};
