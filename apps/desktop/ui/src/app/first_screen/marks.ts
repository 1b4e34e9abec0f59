// The marks a drawn sign-in holds where the store's data goes: characters of
// the private-use area, which no text of the interface holds. The program
// puts the clinic's name (in the page's language, else the other) for each
// `clinic`, and for `choices` one option per user, `<option value="USER">NAME
// (USER)</option>`, or USER alone without a name; both written as HTML text.
export const FIRST_SCREEN_MARKS = {
  clinic: '\uE000',
  username: '\uE001',
  name: '\uE002',
  choices: '\uE003',
} as const;
