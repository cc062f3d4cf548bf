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
 * `copiedFiles` tells files copied in a file manager, whose names and times
 * are their own, from a copied picture, whose name and time the browser
 * makes up at the paste.
 */
export function onPastedImages(e: ClipboardEvent, take: (files: File[], copiedFiles: boolean) => void): void {
  // Copied files come with their paths as a list of addresses beside them.
  const types = e.clipboardData?.types ?? [];
  const listsFiles = types.includes('text/uri-list');
  const files = imageFiles(e.clipboardData);
  if (files.length > 0) {
    e.preventDefault();
    take(files, listsFiles);
    return;
  }
  // Text is the field's to paste; a list of files still goes to the core.
  if (types.includes('text/plain') && !listsFiles) return;
  invoke<ClipboardImage | null>('clipboard_image').then(
    (image) => {
      if (image) take([fromCore(image)], image.name !== null);
    },
    (err: unknown) => console.error('Failed to read the clipboard', err),
  );
}
