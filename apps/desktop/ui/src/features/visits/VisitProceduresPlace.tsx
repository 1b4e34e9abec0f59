// The visit page's place for its procedures panel: planned work and the work
// performed in this visit.
import { PerformedWorkPanel } from './PerformedWorkPanel';
import type { Visit } from '../../shared/visits/visit_record';

// `tooth` is the tooth chosen on the visit's chart, where new work starts.
export function VisitProceduresPlace({ visit, tooth }: { visit: Visit; tooth: number | null }) {
  return <PerformedWorkPanel visit={visit} tooth={tooth} />;
}
