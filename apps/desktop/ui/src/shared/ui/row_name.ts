// The accessible name of a control that acts on one row of a list: the
// action and the row it acts on, so a screen reader's list of controls does
// not read "Delete" ten times. A row without a name leaves the action alone.
export function rowControlName(action: string, row: string): string {
  return row ? `${action} — ${row}` : action;
}
