// One clinical image as the lists give it, its query keys and the viewer's rules.
import { queryOptions, useQuery } from '@tanstack/react-query';
import { commands } from '../../lib/client/command_client';
import { useObjectUrl } from '../../shared/ui/useObjectUrl';

export type ImageKind = 'xray' | 'photo' | 'other';
export const IMAGE_KINDS: ImageKind[] = ['xray', 'photo', 'other'];

export interface ClinicalImage {
  id: string;
  patientId: string;
  visitId: string | null;
  tooth: number | null;
  kind: ImageKind;
  title: string | null;
  originalName: string | null;
  notes: string | null;
  takenOn: string;
  available: boolean;
  viewMime: string;
}

export const IMAGES_KEY = ['images'] as const;
export const imagesKey = (patientId: string, visitId?: string) =>
  visitId ? [...IMAGES_KEY, 'visit', visitId] : [...IMAGES_KEY, 'patient', patientId];
export const imageBytesKey = (id: string) => ['image-bytes', id];

export function imageName(image: Pick<ClinicalImage, 'title' | 'originalName'>): string {
  return image.title || image.originalName || '';
}

// A third tick drops the earliest of the two.
export function toggleTick(ticked: string[], id: string): string[] {
  if (ticked.includes(id)) return ticked.filter((t) => t !== id);
  return [...ticked, id].slice(-2);
}

export interface ViewState {
  zoom: number;
  x: number;
  y: number;
  rotate: number;
  brightness: number;
  contrast: number;
  invert: boolean;
}
export const VIEW_START: ViewState = { zoom: 1, x: 0, y: 0, rotate: 0, brightness: 100, contrast: 100, invert: false };
export const boundZoom = (zoom: number) => Math.min(16, Math.max(0.25, zoom));

export interface Size {
  width: number;
  height: number;
}

// The scale at which a picture fits its stage whole, turned as it is shown,
// never enlarged past its own pixels; 1 while either size is unknown.
export function fitScale(picture: Size | null, stage: Size | null, rotate: number): number {
  if (!picture || !stage || picture.width <= 0 || picture.height <= 0 || stage.width <= 0 || stage.height <= 0) return 1;
  const turned = rotate % 180 !== 0;
  const width = turned ? picture.height : picture.width;
  const height = turned ? picture.width : picture.height;
  return Math.min(1, stage.width / width, stage.height / height);
}

// A visit's images, else the patient's.
export function imagesQuery(patientId: string, visitId?: string) {
  return queryOptions({
    queryKey: imagesKey(patientId, visitId),
    queryFn: () => (visitId ? commands.imagesForVisit<ClinicalImage[]>(visitId) : commands.imagesForPatient<ClinicalImage[]>(patientId)),
  });
}

// An image's bytes do not change; they are let go a minute after the last viewer.
export function imageBytesQuery(id: string) {
  return queryOptions({ queryKey: imageBytesKey(id), queryFn: () => commands.imageRead<Uint8Array>(id), staleTime: Infinity, gcTime: 60_000 });
}

export function useImageBytes(image: ClinicalImage) {
  const bytes = useQuery({ ...imageBytesQuery(image.id), enabled: image.available });
  const url = useObjectUrl(bytes.data, image.viewMime);
  return { bytes, url };
}
