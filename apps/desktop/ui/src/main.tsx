import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles.css';

export const APP_VERSION = '1.0.0-rc.2';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <main className="p-8">
      <h1 className="text-2xl font-semibold">Quillora</h1>
      <p dir="ltr">{APP_VERSION}</p>
    </main>
  </StrictMode>,
);
