// One attachment as the list gives it, its queries, and the texts a tile
// derives from it.
import { queryOptions } from '@tanstack/react-query';
import { commands } from '../../lib/client/command_client';

export interface Attachment {
  id: string;
  patientId: string;
  kind: 'image' | 'pdf' | 'document' | 'other';
  mime: string;
  viewMime: string;
  sizeBytes: number;
  originalName: string | null;
  title: string | null;
  notes: string | null;
  createdAt: number;
  createdByName: string | null;
  available: boolean;
}

export const attachmentsKey = (patientId: string) => ['attachments', patientId];
export const attachmentBytesKey = (id: string) => ['attachment-bytes', id];

export function attachmentsQuery(patientId: string) {
  return queryOptions({
    queryKey: attachmentsKey(patientId),
    queryFn: () => commands.attachmentsList<Attachment[]>(patientId),
  });
}

// A file's bytes do not change; they are let go a minute after the last viewer.
export function attachmentBytesQuery(id: string) {
  return queryOptions({
    queryKey: attachmentBytesKey(id),
    queryFn: () => commands.attachmentRead<Uint8Array>(id),
    staleTime: Infinity,
    gcTime: 60_000,
  });
}

export function attachmentName(attachment: Pick<Attachment, 'title' | 'originalName'>): string {
  return attachment.title || attachment.originalName || '';
}

export const ZOOM_MIN = 0.25;
export const ZOOM_MAX = 8;
export const zoomIn = (zoom: number) => Math.min(ZOOM_MAX, zoom * 1.25);
export const zoomOut = (zoom: number) => Math.max(ZOOM_MIN, zoom / 1.25);
