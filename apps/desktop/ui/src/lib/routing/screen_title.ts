// A screen without a menu entry of its own (a visit, an invoice) names the
// document after what it shows; the layout uses that name instead of the
// menu entry's while the screen is shown. A title names the screen: its kind
// and at most a number that is not the patient's (a visit's date, an
// invoice's number), never a patient's name or any other field of theirs.
// The browser writes every title it shows into its session and history
// files, outside the sealed store, and the desktop shows it in its task list.
import { createContext, useContext, useEffect } from 'react';

export const ScreenTitleContext = createContext<(title: string | null) => void>(() => {});

// Names the document `title` (followed by the product's name) while the
// calling screen is shown; null leaves the menu entry's name.
export function useScreenTitle(title: string | null): void {
  const setTitle = useContext(ScreenTitleContext);
  useEffect(() => {
    setTitle(title);
    return () => setTitle(null);
  }, [setTitle, title]);
}

// Names the window `name` followed by the product's name (the product's name
// alone for null), in the interface language, while the caller is shown.
export function useDocumentTitle(name: string | null, product: string): void {
  const title = name ? `${name} — ${product}` : product;
  useEffect(() => {
    document.title = title;
  }, [title]);
}
