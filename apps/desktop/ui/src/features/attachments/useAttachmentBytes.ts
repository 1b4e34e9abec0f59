// The bytes of an attachment to show, loaded once and shared by its tile and
// its viewer, as an object URL of the viewed type that is revoked when the
// bytes change or the last user goes away.
import { useQuery } from '@tanstack/react-query';
import { useObjectUrl } from '../../shared/ui/useObjectUrl';
import { attachmentBytesQuery, type Attachment } from './attachment';

// `imagesOnly`: a tile draws images only and loads no PDF.
export function useAttachmentBytes(attachment: Attachment, imagesOnly = false) {
  const shown = attachment.available && (attachment.kind === 'image' || (!imagesOnly && attachment.kind === 'pdf'));
  const bytes = useQuery({ ...attachmentBytesQuery(attachment.id), enabled: shown });
  const url = useObjectUrl(bytes.data, attachment.viewMime, attachment.kind === 'image');
  return { bytes, url };
}
