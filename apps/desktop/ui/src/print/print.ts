// The hidden print page: fetch the job's document, make it this page's own,
// wait for its fonts and images, measure roll paper and report ready. It
// calls the bridge directly: only these two commands are open to it.
import { invoke } from '../lib/client/bridge';
import { FONT_FAMILIES } from '../shared/fonts';
import { measurePrintHeight } from '../shared/print/measure';
import '../shared/styles/fonts-print.css';

const WEIGHTS = [400, 600, 700] as const;

function adopt(parsed: Document): void {
  const root = document.documentElement;
  root.setAttribute('lang', parsed.documentElement.getAttribute('lang') ?? 'ar');
  root.setAttribute('dir', parsed.documentElement.getAttribute('dir') ?? 'rtl');
  document.title = parsed.title;
  for (const style of parsed.head.querySelectorAll('style')) document.head.appendChild(document.importNode(style, true));
  document.body.replaceChildren(...[...parsed.body.childNodes].map((node) => document.importNode(node, true)));
}

// Only the faces and subsets the text needs are fetched; a face that fails
// to load does not stop the page.
async function fontsReady(): Promise<void> {
  const text = document.body.textContent ?? '';
  const loads = WEIGHTS.flatMap((weight) => FONT_FAMILIES.map((family) => document.fonts.load(`${weight} 12px "${family}"`, text)));
  await Promise.allSettled(loads);
  await document.fonts.ready;
}

async function imagesReady(): Promise<void> {
  const pending = [...document.images].filter((image) => !image.complete);
  await Promise.all(pending.map((image) => image.decode().catch(() => undefined)));
}

export async function runPrintPage(): Promise<void> {
  const job = new URLSearchParams(window.location.search).get('job');
  if (!job) return;
  let html: unknown;
  try {
    html = await invoke('print_job_html', { job });
  } catch {
    return; // The engine's wait for the report fails the job.
  }
  adopt(new DOMParser().parseFromString(String(html), 'text/html'));
  await fontsReady();
  await imagesReady();
  const paper = document.querySelector('main')?.getAttribute('data-paper') ?? 'a4';
  const { heightMm } = measurePrintHeight(document, paper);
  try {
    await invoke('print_job_ready', { job, heightMm });
  } catch {
    // Nothing more to do: the engine decides the job's outcome.
  }
}

void runPrintPage();
