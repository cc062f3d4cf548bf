// Files the trader chooses. WebKitGTK's file chooser takes a typed path to a
// file that is not there and hands the page an empty file under that name,
// which only fails when it is saved; so a chosen image is read at once.

const SIGNATURES = [[0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], [0xff, 0xd8, 0xff]];

/** Whether the file can be read and starts as a PNG or a JPEG does. */
export async function readsAsImage(file: Blob): Promise<boolean> {
  try {
    const head = new Uint8Array(await file.slice(0, 8).arrayBuffer());
    return SIGNATURES.some((sig) => sig.every((byte, i) => head[i] === byte));
  } catch {
    return false;
  }
}
