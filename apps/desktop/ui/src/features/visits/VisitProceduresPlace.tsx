// The visit page's place for its procedures panel: planned work and the work
// performed in this visit.
import { PerformedWorkPanel } from './PerformedWorkPanel';
import type { Visit } from '../../shared/visits/visit_record';

export function VisitProceduresPlace({ visit }: { visit: Visit }) {
  return <PerformedWorkPanel visit={visit} />;
}
