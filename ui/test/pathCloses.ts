/** Closes along straight segments between [index, close] points: one per index, the last point included. */
export function pathCloses(points: Array<[number, number]>): number[] {
  const closes: number[] = [];
  for (let k = 1; k < points.length; k++) {
    const [i0, p0] = points[k - 1];
    const [i1, p1] = points[k];
    for (let i = i0; i < i1; i++) closes.push(p0 + ((p1 - p0) * (i - i0)) / (i1 - i0));
  }
  closes.push(points[points.length - 1][1]);
  return closes;
}
