// The printed plan: the request the "Print plan" button hands to the print
// dialog, and the document its loader builds for the renderer.
import { commands } from '../../app/client/command_client';
import { bilingualText } from '../../app/i18n/hooks';
import type { Language } from '../../app/i18n/types';
import type { Named } from '../staff/types';
import { surfacesShown, toothText } from './plan';
import type { ChartMeta, PlanItem, PlanStatus, PlanView } from './types';

export interface PlanDocumentItem {
  description: string;
  detail: string;
  qty: number;
  unitPricePt: number;
  lineTotalPt: number;
  status: 'done' | 'declined' | 'planned';
}

export interface PlanDocumentGroup {
  name: string | null;
  plannedPt: number;
  items: PlanDocumentItem[];
}

export interface PlanDocument {
  kind: 'plan';
  title: string | null;
  status: PlanStatus;
  createdAt: number;
  acceptedAt: number | null;
  notes: string | null;
  totals: { plannedPt: number; donePt: number; remainingPt: number };
  doctorName: string | null;
  patient: { name: string; fileNumber: number | null; phone: string | null };
  groups: PlanDocumentGroup[];
}

export interface PrintPhone {
  e164?: string | null;
  national: string;
  isPrimary?: boolean;
}

export interface PrintPatient {
  nameAr: string | null;
  nameEn: string | null;
  fileNumber: number | null;
  phones: PrintPhone[];
}

// The words the document writes in the print language.
export interface PlanDocumentWords {
  tooth: string;
  upper: string;
  lower: string;
}

export const PLAN_DOCUMENT_WORDS: Record<Language, PlanDocumentWords> = {
  en: { tooth: 'Tooth', upper: 'Upper arch', lower: 'Lower arch' },
  ar: { tooth: 'سن', upper: 'الفك العلوي', lower: 'الفك السفلي' },
};

// The primary phone, else the first; an Egyptian number with its leading 0.
export function printedPhone(phones: PrintPhone[]): string | null {
  const phone = phones.find((p) => p.isPrimary) ?? phones[0];
  if (!phone) return null;
  const e164 = phone.e164 ?? '';
  if (e164.startsWith('+20')) return `0${e164.slice(3)}`;
  return e164 || phone.national;
}

function itemOf(item: PlanItem, language: Language, words: PlanDocumentWords, meta: ChartMeta | null): PlanDocumentItem {
  const name = bilingualText(language, item.nameAr, item.nameEn);
  const detail: string[] = [];
  if (item.tooth !== null) detail.push(`${words.tooth} ${toothText(item.tooth, meta)}`);
  if (item.surfaces) detail.push(surfacesShown(item.surfaces, item.tooth, meta));
  if (item.arch === 'upper' || item.arch === 'lower') detail.push(words[item.arch]);
  return {
    description: [name, item.description].filter((part) => part).join(' — '),
    detail: detail.join(' · '),
    qty: item.qty,
    unitPricePt: item.unitPricePt,
    lineTotalPt: item.lineTotalPt,
    status: item.status === 'done' ? 'done' : item.status === 'declined' ? 'declined' : 'planned',
  };
}

export function buildPlanDocument(
  view: PlanView,
  patient: PrintPatient,
  doctors: Named[],
  meta: ChartMeta | null,
  language: Language,
): PlanDocument {
  const words = PLAN_DOCUMENT_WORDS[language];
  const { plan } = view;
  const doctor = plan.doctorId === null ? undefined : doctors.find((d) => d.id === plan.doctorId);
  const known = new Set(view.phases.map((p) => p.id));
  const toItems = (items: PlanItem[]) => items.map((i) => itemOf(i, language, words, meta));
  let groups: PlanDocumentGroup[] = view.phases.map((phase) => ({
    name: phase.name,
    plannedPt: phase.totals.plannedPt,
    items: toItems(view.items.filter((i) => i.phaseId === phase.id)),
  }));
  const unphased = view.items.filter((i) => i.phaseId === null || !known.has(i.phaseId));
  if (unphased.length > 0 || view.phases.length === 0) groups.push({ name: null, plannedPt: view.unphased.plannedPt, items: toItems(unphased) });
  if (groups.length > 1) groups = groups.filter((g) => g.items.length > 0);
  return {
    kind: 'plan',
    title: plan.title,
    status: plan.status,
    createdAt: plan.createdAt,
    acceptedAt: plan.acceptedAt,
    notes: plan.notes,
    totals: { plannedPt: plan.totals.plannedPt, donePt: plan.totals.donePt, remainingPt: plan.totals.remainingPt },
    doctorName: doctor ? bilingualText(language, doctor.nameAr, doctor.nameEn) || null : null,
    patient: { name: bilingualText(language, patient.nameAr, patient.nameEn), fileNumber: patient.fileNumber, phone: printedPhone(patient.phones) },
    groups,
  };
}

export type Paper = 'a4' | 'a5' | 'thermal80';

export interface PlanPrintRequest {
  kind: 'plan';
  docId: string;
  docNumber: null;
  patientId: string;
  fileName: string;
  papers: Paper[];
  load: (language: Language, digits: string) => Promise<PlanDocument>;
}

export function planFileName(plan: { id: string; title: string | null }): string {
  return `treatment-plan-${plan.title ?? plan.id.slice(-6)}`;
}

// Fetches the plan, the patient, every doctor and the chart description
// together; a chart description that fails to load counts as none.
export async function loadPlanDocument(planId: string, patientId: string, language: Language): Promise<PlanDocument> {
  const [view, patient, doctors, meta] = await Promise.all([
    commands.planGet<PlanView>(planId),
    commands.patientsGet<PrintPatient>(patientId),
    commands.doctorsList<Named[]>(true),
    commands.chartMeta<ChartMeta>().catch(() => null),
  ]);
  return buildPlanDocument(view, patient, doctors, meta, language);
}

export function planPrintRequest(plan: { id: string; title: string | null; patientId: string }): PlanPrintRequest {
  return {
    kind: 'plan',
    docId: plan.id,
    docNumber: null,
    patientId: plan.patientId,
    fileName: planFileName(plan),
    papers: ['a4', 'a5', 'thermal80'],
    load: (language) => loadPlanDocument(plan.id, plan.patientId, language),
  };
}
