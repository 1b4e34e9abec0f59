// The Arabic texts past sign-in, alone: the build keeps only the Arabic side
// of each part this module reaches (language_split.ts).
import { allParts } from './dictionaries';
import { assemble } from '../../lib/i18n/assemble';

export const texts = assemble(allParts, 'ar');
