// Texts as a keyboard of another digit script types them: an Arabic layout
// gives the Eastern Arabic digits (U+0660..U+0669), a Persian one its own
// (U+06F0..U+06F9). Every field that takes a number or a code reads them.
const ZERO = { arab: 0x0660, persian: 0x06f0 };

export function typedIn(script, text) {
  return String(text).replace(/[0-9]/g, (digit) => String.fromCharCode(ZERO[script] + Number(digit)));
}
