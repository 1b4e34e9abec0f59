// The style a drawn first screen needs before the interface's script comes:
// of the build's style sheets, the rules that can apply to an element of one
// of the drawn screens. The program puts it inline in the head of a drawn
// page instead of the sheets, so that the page's first paint waits neither
// for the sheets nor for the browser to match all of the interface's rules;
// the sheets themselves come with the script, before it runs.
//
// A rule is kept when any of its selectors, with its states and pseudo-
// elements left out (a hover, a focus, ::before), matches an element of a
// drawn screen: what a state or an element's later changes could select is
// kept too. A selector the matcher cannot read is kept. Every at-rule other
// than a group (@media, @supports, @container) is kept whole, and a layer's
// block stays, even emptied, so that the layers keep the order the sheets
// give them.
import { JSDOM } from 'jsdom';
import postcss, { type ChildNode, type Container } from 'postcss';

// The groups whose rules are chosen one by one.
const GROUPS = new Set(['media', 'supports', 'container', 'layer']);

// A selector's states, positions and pseudo-elements, left out: an escaped
// colon (part of a class name, as in `.hover\:x`) is not one.
const PSEUDO = /(?<!\\)::?[a-zA-Z-]+(\((?:[^()]|\([^()]*\))*\))?/g;
// The pseudo-classes that hold selectors an element must match: kept, with
// their selectors reduced. The others (:not, :has) only narrow what matches
// and are left out whole.
const HOLDERS = /^:(is|where)\(/;

export function withoutStates(selector: string): string {
  const reduced = selector.replace(PSEUDO, (pseudo: string) => {
    if (!HOLDERS.test(pseudo)) return '';
    const open = pseudo.indexOf('(');
    return `${pseudo.slice(0, open + 1)}${withoutStates(pseudo.slice(open + 1, -1))})`;
  });
  // A selector of states alone (`:root`, `::before`) selects some element.
  return reduced
    .split(',')
    .map((part) => (part.trim() === '' || /[>+~]\s*$/.test(part.trim()) ? `${part.trim()} *`.trim() : part))
    .join(',');
}

// An attribute's value may hold a colon, which is then no state.
const COLON_IN_ATTRIBUTE = /\[[^\]]*:[^\]]*\]/;

function matchesSome(documents: Document[], selector: string): boolean {
  if (COLON_IN_ATTRIBUTE.test(selector)) return true;
  const reduced = withoutStates(selector);
  try {
    return documents.some((document) => document.querySelector(reduced) !== null);
  } catch {
    return true;
  }
}

// Whether any rule was left out.
function prune(container: Container, documents: Document[]): boolean {
  let removed = false;
  for (const node of [...(container.nodes ?? [])] as ChildNode[]) {
    if (node.type === 'rule') {
      if (node.selectors.some((selector) => matchesSome(documents, selector))) continue;
      node.remove();
      removed = true;
    } else if (node.type === 'atrule' && GROUPS.has(node.name.toLowerCase()) && node.nodes) {
      removed = prune(node, documents) || removed;
      if (node.nodes.length === 0 && node.name.toLowerCase() !== 'layer') node.remove();
    }
  }
  return removed;
}

export interface DrawnStyle {
  // The rules kept, of the sheets named below, in their order.
  style: string;
  // The sheets the style stands in for, by their index in the sheets given;
  // a sheet of which every rule stays (the faces) is left out, to stay a
  // sheet of the page: its rules twice would name its faces twice.
  pruned: number[];
}

// `sheets` in the order the page names them; `pages` the drawn screens, each
// a whole document as the program sends it.
export function styleForScreens(sheets: string[], pages: string[]): DrawnStyle {
  const documents = pages.map((page) => new JSDOM(page).window.document);
  const kept: string[] = [];
  const pruned: number[] = [];
  sheets.forEach((sheet, index) => {
    const root = postcss.parse(sheet);
    if (!prune(root, documents)) return;
    kept.push(root.toString());
    pruned.push(index);
  });
  return { style: kept.join('\n'), pruned };
}
