// The update banner at the top of every route; updates are not built yet, so
// it shows nothing.
export function UpdateBanner() {
  return null;
}
