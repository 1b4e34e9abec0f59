// The style a drawn page carries inline: the rules that can apply to an
// element of a drawn screen, whatever state it is in, and every at-rule that
// is not a group; the layers keep their order.
import { describe, expect, it } from 'vitest';
import { styleForScreens, withoutStates } from '../../../first_screen_style';

const PAGES = [
  '<html lang="ar" dir="rtl"><body><div id="root"><form class="card min-[64rem]:flex"><button class="btn hover:bg-x">دخول</button></form></div></body></html>',
  '<html lang="en" dir="ltr"><body><div id="root"><section class="wizard"></section></div></body></html>',
];

// With a rule no screen uses, so that the sheet is one the style stands in for.
const kept = (sheet: string) => styleForScreens([`${sheet}.never-drawn{}`], PAGES).style;

describe('the style of the drawn screens', () => {
  it.each([
    ['a class on a drawn element', '.card{color:red}', true],
    ['a class on an element of another drawn screen', '.wizard{color:red}', true],
    ['a class on no drawn element', '.sidebar{color:red}', false],
    ['a state of a drawn element', '.hover\\:bg-x:hover{color:red}', true],
    ['a focus of a drawn element', 'button:focus-visible{outline:none}', true],
    ['a pseudo-element of a drawn element', '.btn::before{content:""}', true],
    ['a state of an element not drawn', '.menu:hover{color:red}', false],
    ['a selector list with one drawn part', '.sidebar,.card{color:red}', true],
    ['a descendant chain that matches', 'form .btn{color:red}', true],
    ['a descendant chain that does not', 'section .btn{color:red}', false],
    ['the document itself', ':root{--x:1}', true],
    ['every element and its pseudo-elements', '*,:before,:after{--y:0}', true],
    ['a selector held in :where', '.btn:where(:dir(rtl),[dir=rtl],[dir=rtl] *){margin:0}', true],
    ['a drawn element that a :not could leave out', '.btn:not(:last-child){margin:0}', true],
    ['a selector held in :where with a :not', ':where(.card>:not(:last-child)){margin:0}', true],
    ['a selector the matcher cannot read', 'svg|gone{color:red}', true],
    ['an attribute value with a colon', '[href="a:b"]{color:red}', true],
  ])('%s: kept %s', (_, sheet, wanted) => {
    expect(kept(sheet) !== '').toBe(wanted);
  });

  it('chooses within groups, drops an emptied group and keeps every other at-rule', () => {
    const sheet =
      '@font-face{font-family:A;src:url(/a.woff2)}@keyframes spin{to{rotate:1turn}}' +
      '@media (min-width:64rem){.min-\\[64rem\\]\\:flex{display:flex}.sidebar{display:block}}' +
      '@media print{.sidebar{display:none}}@supports (display:grid){.card{display:grid}}';
    expect(kept(sheet)).toBe(
      '@font-face{font-family:A;src:url(/a.woff2)}@keyframes spin{to{rotate:1turn}}' +
        '@media (min-width:64rem){.min-\\[64rem\\]\\:flex{display:flex}}@supports (display:grid){.card{display:grid}}',
    );
  });

  it('keeps every layer in the order the sheet gives, emptied or not', () => {
    const sheet = '@layer properties{.sidebar{--a:0}}@layer theme,base,utilities;@layer utilities{.card{color:red}}';
    expect(kept(sheet)).toBe('@layer properties{}@layer theme,base,utilities;@layer utilities{.card{color:red}}');
  });

  it('takes the sheets in the order given, and stands in for those it chose from', () => {
    const faces = '@font-face{font-family:A;src:url(/a.woff2)}';
    expect(styleForScreens([faces, '.card{color:red}.menu{}', '.btn{color:blue}.menu{}'], PAGES)).toEqual({
      style: '.card{color:red}\n.btn{color:blue}',
      pruned: [1, 2],
    });
  });
});

describe('a selector without its states', () => {
  it.each([
    ['.hover\\:bg-x:hover', '.hover\\:bg-x'],
    ['.a::placeholder', '.a'],
    ['.a:nth-child(2n+1)', '.a'],
    ['.a:is(.b:hover, .c)', '.a:is(.b, .c)'],
    ['.a:not(.b):has(> .c)', '.a'],
    ['::before', '*'],
    ['.a > :first-child', '.a > *'],
  ])('%s is %s', (selector, reduced) => {
    expect(withoutStates(selector)).toBe(reduced);
  });
});
