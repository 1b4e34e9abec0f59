// An address that matches no route: one paragraph, in English whatever the
// interface language; the sidebar stays.
export function NotFound() {
  return <p lang="en">Not Found</p>;
}
