// The place where a media reference of a note is shown.
//
// The text format only knows the placement id and the display name written
// in the reference; what the placement shows (picture, file card, upload
// status) belongs to the media code, which fills the slot by providing an
// attachment view through AttachmentSlot. Without a provider every
// placement is shown as missing.

import { createContext, useContext, type ComponentType } from 'react';

export interface AttachmentProps {
  placementId: string;
  /** The display name written in the reference; may be empty. */
  fileName: string;
  /** Opens the image viewer at this placement; absent where pictures are not clickable. */
  onImageClick?: (placementId: string) => void;
}

/** The name to show for a reference: "attachment" when the reference has none. */
export function attachmentDisplayName(fileName: string): string {
  return fileName === '' ? 'attachment' : fileName;
}

/** What a placement with no known media shows; media code reuses it for unknown placements. */
export function MissingAttachment({ fileName }: AttachmentProps) {
  return (
    <span className="jb-attachment jb-attachment-missing">
      <span className="jb-attachment-name">{attachmentDisplayName(fileName)}</span>{' '}
      <span className="jb-attachment-status">Media not found</span>
    </span>
  );
}

export const AttachmentSlot = createContext<ComponentType<AttachmentProps>>(MissingAttachment);

/** Renders one placement through the view of the nearest AttachmentSlot provider. */
export function AttachmentPlaceholder(props: AttachmentProps) {
  const View = useContext(AttachmentSlot);
  return <View {...props} />;
}
