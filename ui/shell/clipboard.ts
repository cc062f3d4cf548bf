// The clipboard as the pages use it. A paste event of WebKitGTK carries no
// image at all, neither a copied picture nor a copied file, where Chromium
// hands the page the file; so a paste that brings the page no image asks the
// core, which reads the desktop's clipboard itself.
import { invoke } from '../bridge';

interface ClipboardImage {
  data: string;
  type: string;
  name: string | null;
  lastModified: number | null;
}

function imageFiles(data: DataTransfer | null): File[] {
  return [...(data?.items ?? [])]
    .filter((i) => i.kind === 'file' && i.type.startsWith('image/'))
    .map((i) => i.getAsFile())
    .filter((f): f is File => f !== null);
}

function fromCore(image: ClipboardImage): File {
  const bytes = Uint8Array.from(atob(image.data), (c) => c.charCodeAt(0));
  // A picture copied from a program has no name; the dialog then dates it now.
  return new File([bytes], image.name ?? '', {
    type: image.type,
    lastModified: image.lastModified ?? undefined,
  });
}

/**
 * Hands `take` the images of a paste: those the event carries, else the one
 * the core finds on the clipboard. A paste of text calls nothing.
 */
export function onPastedImages(e: ClipboardEvent, take: (files: File[]) => void): void {
  const files = imageFiles(e.clipboardData);
  if (files.length > 0) {
    e.preventDefault();
    take(files);
    return;
  }
  // Text is the field's to paste; copied files come with their paths as
  // text too, so a list of files still goes to the core.
  const types = e.clipboardData?.types ?? [];
  if (types.includes('text/plain') && !types.includes('text/uri-list')) return;
  invoke<ClipboardImage | null>('clipboard_image').then(
    (image) => {
      if (image) take([fromCore(image)]);
    },
    (err: unknown) => console.error('Failed to read the clipboard', err),
  );
}
