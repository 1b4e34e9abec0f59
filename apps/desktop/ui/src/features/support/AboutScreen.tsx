// The about page (route /about): the version and updates, then diagnostics.
import { DiagnosticsSection } from './DiagnosticsSection';
import { UpdateSection } from './UpdateSection';

export function AboutScreen() {
  return (
    <div data-screen="about" className="mx-auto flex max-w-3xl flex-col gap-6">
      <UpdateSection />
      <DiagnosticsSection />
    </div>
  );
}
