// A centred spinner with no text.
import { LoaderCircle } from 'lucide-react';

export function LoadingIndicator() {
  return (
    <div className="flex min-h-screen items-center justify-center" data-testid="loading">
      <LoaderCircle aria-hidden="true" className="size-8 animate-spin text-slate-500" />
    </div>
  );
}
