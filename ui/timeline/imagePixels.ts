// Decoding a stored screenshot for pixel work. The image is requested with
// anonymous cross-origin so the canvas it is drawn on stays readable.

export function loadImage(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.crossOrigin = 'anonymous';
    img.decoding = 'async';
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error(`The image could not be loaded: ${url}`));
    img.src = url;
  });
}

export interface Pixels {
  width: number;
  height: number;
  /** RGBA, row by row. */
  data: Uint8ClampedArray;
}

/** The full-size RGBA pixels of an image; decoded anew on every call. */
export async function loadImagePixels(url: string): Promise<Pixels> {
  return pixelsOf(await loadImage(url));
}

/** The full-size RGBA pixels of a decoded image. */
export function pixelsOf(img: HTMLImageElement): Pixels {
  const canvas = document.createElement('canvas');
  canvas.width = img.naturalWidth;
  canvas.height = img.naturalHeight;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  if (!ctx) throw new Error('canvas unavailable');
  ctx.drawImage(img, 0, 0);
  const { data } = ctx.getImageData(0, 0, canvas.width, canvas.height);
  return { width: canvas.width, height: canvas.height, data };
}
