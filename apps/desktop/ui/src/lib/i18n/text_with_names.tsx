// A text whose placeholders hold what someone typed (a computer's or a
// person's name), each name set in its own <bdi>: inside an Arabic sentence
// an English name keeps its own order and never pulls the digits or
// punctuation around it into its run ("Doctor office 2" read as
// "٢ Doctor office").
import type { TFunction } from 'i18next';
import { Fragment, type ReactNode } from 'react';

// Stand-ins for the names while the text is filled in: private-use
// characters, which no dictionary text or typed name carries.
const OPEN = '\uE000';
const CLOSE = '\uE001';
const STAND_IN = new RegExp(`${OPEN}(\\d+)${CLOSE}`);

// The text of `key` with `names` isolated and `values` filled in as given.
export function textWithNames(
  t: TFunction,
  key: string,
  names: Record<string, string>,
  values: Record<string, unknown> = {},
): ReactNode {
  const placeholders = Object.keys(names);
  const standIns = Object.fromEntries(placeholders.map((name, index) => [name, `${OPEN}${index}${CLOSE}`]));
  const parts = t(key, { ...values, ...standIns }).split(STAND_IN);
  return parts.map((part, index) =>
    index % 2 === 0 ? (
      <Fragment key={index}>{part}</Fragment>
    ) : (
      <bdi key={index}>{names[placeholders[Number(part)]]}</bdi>
    ),
  );
}
