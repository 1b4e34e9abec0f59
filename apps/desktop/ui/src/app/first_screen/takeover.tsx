// Taking over a screen the program sent already drawn in the entry page (the
// root element then carries `data-drawn` with the screen's gate). The user may
// have typed, chosen, moved the focus and pressed buttons on it until the
// interface's screen is in the page: the fields' values and the focus are
// read off the drawn screen then and given to the rendered screen, field by
// field in document order (both come from one tree); the buttons pressed and
// the keys pressed on them (kept by first_input.js) are pressed again after.
import { startTransition, useLayoutEffect, type ReactNode } from 'react';
import type { Root } from 'react-dom/client';

// A press on the screen's button at `index`, or a key pressed on it.
interface Pressed {
  index: number;
  key?: string;
}

declare global {
  interface Window {
    // first_input.js: what was pressed, and the drawn element last focused.
    quilloraDrawnInput?: { take(): { pressed: Pressed[]; focused: Element | null } };
  }
}

const FIELDS = 'input, select, textarea';
const FOCUSABLE = 'input, select, textarea, button';

function changedByUser(field: Element): boolean {
  if (field instanceof HTMLSelectElement) {
    const chosen = Array.from(field.options).findIndex((option) => option.defaultSelected);
    return field.selectedIndex !== Math.max(0, chosen);
  }
  if (field instanceof HTMLInputElement && (field.type === 'checkbox' || field.type === 'radio'))
    return field.checked !== field.defaultChecked;
  if (field instanceof HTMLInputElement || field instanceof HTMLTextAreaElement)
    return field.value !== field.defaultValue;
  return false;
}

// Gives `to` the value of the drawn field `from`, as typing would, so that
// the interface's own handlers see it (the value's own setter, which React
// watches, is passed over).
function give(to: Element, from: Element): void {
  const drawn = from as HTMLInputElement;
  const field = to as HTMLInputElement;
  if (to.tagName !== from.tagName || field.type !== drawn.type) return;
  if (field.type === 'checkbox' || field.type === 'radio') {
    if (field.checked !== drawn.checked) field.click();
    return;
  }
  const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(to) as object, 'value')?.set;
  if (!setter || field.value === drawn.value) return;
  setter.call(to, drawn.value);
  to.dispatchEvent(new Event('input', { bubbles: true }));
  to.dispatchEvent(new Event('change', { bubbles: true }));
}

function caretOf(element: Element): [number, number] | null {
  if (!(element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement)) return null;
  try {
    const { selectionStart, selectionEnd } = element;
    return selectionStart === null || selectionEnd === null ? null : [selectionStart, selectionEnd];
  } catch {
    return null;
  }
}

export interface DrawnScreen {
  // The gate the program drew ("sign-in", "setup").
  gate: string;
  // Notes the drawn screen's fields and buttons; call before rendering in its place.
  take(): void;
  // Gives what the user did on the drawn screen, up to now, to the screen
  // now rendered in `root`, when it is the same gate; once.
  giveBack(): void;
}

export function drawnScreen(root: HTMLElement): DrawnScreen | null {
  const gate = root.getAttribute('data-drawn');
  if (!gate) return null;
  // The drawn elements, which keep their state once the rendered screen has
  // replaced them.
  let fields: Element[] = [];
  let focusable: Element[] = [];
  let given = false;
  return {
    gate,
    take() {
      root.removeAttribute('data-drawn');
      fields = Array.from(root.querySelectorAll(FIELDS));
      focusable = Array.from(root.querySelectorAll(FOCUSABLE));
    },
    giveBack() {
      if (given) return;
      given = true;
      const { pressed, focused } = window.quilloraDrawnInput?.take() ?? { pressed: [], focused: null };
      const gates = Array.from(root.querySelectorAll('[data-gate]'), (element) => element.getAttribute('data-gate'));
      if (!gates.includes(gate)) return;
      const now = Array.from(root.querySelectorAll(FIELDS));
      fields.forEach((field, index) => {
        if (changedByUser(field) && now[index]) give(now[index], field);
      });
      const index = focused ? focusable.indexOf(focused) : -1;
      const target = index >= 0 ? root.querySelectorAll<HTMLElement>(FOCUSABLE)[index] : undefined;
      if (target && focused) {
        target.focus();
        const caret = caretOf(focused);
        if (caret && target instanceof HTMLInputElement) {
          try {
            target.setSelectionRange(caret[0], caret[1]);
          } catch {
            // A field without a caret.
          }
        }
      }
      // Looked up for each press: a press may redraw the screen.
      for (const { index: at, key } of pressed) {
        const button = root.querySelectorAll<HTMLButtonElement>('button')[at];
        if (!button || button.disabled) continue;
        if (key === undefined) {
          button.click();
        } else {
          button.focus();
          button.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
        }
      }
    },
  };
}

// Calls `onCommit` once its tree is in the page, before the browser handles
// anything else: at the end of the task that put it there, once React has
// finished with it (events given during its commit would not reach the
// screen's handlers).
function Committed({ onCommit, children }: { onCommit: () => void; children: ReactNode }) {
  useLayoutEffect(() => queueMicrotask(onCommit), [onCommit]);
  return children;
}

// Renders `tree` into `root`, in place of the drawn screen when there is one.
// That render yields to the browser as it goes, so the drawn screen keeps
// taking input meanwhile; what the user did on it is given to the rendered
// screen in the task that puts it in the page, so none falls between.
export function renderOver(root: Root, tree: ReactNode, drawn: DrawnScreen | null): void {
  if (!drawn) {
    root.render(tree);
    return;
  }
  drawn.take();
  startTransition(() => root.render(<Committed onCommit={drawn.giveBack}>{tree}</Committed>));
}
