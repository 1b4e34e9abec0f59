// Taking over a screen the program sent already drawn in the entry page (the
// root element then carries `data-drawn` with the screen's gate). The user may
// have typed, chosen, moved the focus and pressed buttons on it before the
// script ran: the fields' values and the focus are read off the drawn screen
// just before the interface renders in its place, and given to the rendered
// screen, field by field in document order (both come from one tree); the
// buttons pressed and the keys pressed on them (kept by first_input.js) are
// pressed again after.
import type { ReactNode } from 'react';
import { flushSync } from 'react-dom';
import type { Root } from 'react-dom/client';

interface FieldState {
  tag: string;
  type: string;
  value: string;
  checked: boolean;
  changed: boolean;
}

interface FocusState {
  index: number;
  start: number | null;
  end: number | null;
}

// A press on the screen's button at `index`, or a key pressed on it.
interface Pressed {
  index: number;
  key?: string;
}

declare global {
  interface Window {
    quilloraDrawnInput?: { take(): Pressed[] };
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

function stateOf(field: Element): FieldState {
  const input = field as HTMLInputElement;
  return {
    tag: field.tagName,
    type: input.type ?? '',
    value: input.value ?? '',
    checked: input.checked === true,
    changed: changedByUser(field),
  };
}

function selectionOf(element: Element): Pick<FocusState, 'start' | 'end'> {
  try {
    const input = element as HTMLInputElement;
    return { start: input.selectionStart ?? null, end: input.selectionEnd ?? null };
  } catch {
    return { start: null, end: null };
  }
}

// Sets a field's value as typing would, so that the interface's own handlers
// see it (the value's own setter, which React watches, is passed over).
function give(field: Element, state: FieldState): void {
  if (field.tagName !== state.tag || (field as HTMLInputElement).type !== state.type) return;
  if (field instanceof HTMLInputElement && (state.type === 'checkbox' || state.type === 'radio')) {
    if (field.checked !== state.checked) field.click();
    return;
  }
  const prototype = Object.getPrototypeOf(field) as object;
  const setter = Object.getOwnPropertyDescriptor(prototype, 'value')?.set;
  if (!setter || (field as HTMLInputElement).value === state.value) return;
  setter.call(field, state.value);
  field.dispatchEvent(new Event('input', { bubbles: true }));
  field.dispatchEvent(new Event('change', { bubbles: true }));
}

export interface DrawnScreen {
  // The gate the program drew ("sign-in", "setup").
  gate: string;
  // Reads the drawn screen's state; call right before rendering in its place.
  take(): void;
  // Gives it to the screen now rendered in `root`, when it is the same gate.
  giveBack(): void;
}

export function drawnScreen(root: HTMLElement): DrawnScreen | null {
  const gate = root.getAttribute('data-drawn');
  if (!gate) return null;
  let fields: FieldState[] = [];
  let focus: FocusState | null = null;
  let pressed: Pressed[] = [];
  return {
    gate,
    take() {
      root.removeAttribute('data-drawn');
      pressed = window.quilloraDrawnInput?.take() ?? [];
      fields = Array.from(root.querySelectorAll(FIELDS), stateOf);
      const active = document.activeElement;
      if (active && active !== root && root.contains(active)) {
        const index = Array.from(root.querySelectorAll(FOCUSABLE)).indexOf(active);
        if (index >= 0) focus = { index, ...selectionOf(active) };
      }
    },
    giveBack() {
      const gates = Array.from(root.querySelectorAll('[data-gate]'), (element) => element.getAttribute('data-gate'));
      if (!gates.includes(gate)) return;
      const now = Array.from(root.querySelectorAll(FIELDS));
      fields.forEach((state, index) => {
        if (state.changed && now[index]) give(now[index], state);
      });
      if (focus) {
        const target = root.querySelectorAll<HTMLElement>(FOCUSABLE)[focus.index];
        target?.focus();
        if (target instanceof HTMLInputElement && focus.start !== null && focus.end !== null) {
          try {
            target.setSelectionRange(focus.start, focus.end);
          } catch {
            // A field without a caret (a choice, a box).
          }
        }
      }
      // Looked up for each press: a press may redraw the screen.
      for (const { index, key } of pressed) {
        const button = root.querySelectorAll<HTMLButtonElement>('button')[index];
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

// Renders `tree` into `root`, in place of the drawn screen when there is one:
// read and rendered in one task, so that no keystroke falls between.
export function renderOver(root: Root, tree: ReactNode, drawn: DrawnScreen | null): void {
  if (!drawn) {
    root.render(tree);
    return;
  }
  drawn.take();
  flushSync(() => root.render(tree));
  drawn.giveBack();
}
