// A small turning circle for work in progress.
import { LoaderCircle } from 'lucide-react';

export function Spinner({ className = 'size-4' }: { className?: string }) {
  return <LoaderCircle aria-hidden="true" data-testid="spinner" className={`${className} animate-spin`} />;
}
