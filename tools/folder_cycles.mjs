// Cycles between folders, for the interface's import check and the core's
// include check: the strongly connected components of more than one folder,
// each with the places that close it.
//
// edges: Map(folder -> Map(folder -> where it is first reached))
// returns: [{ folders: [...] sorted, links: [where, ...] }]
export function folderCycles(edges) {
  const cycles = [];
  let next = 0;
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const visit = (v) => {
    index.set(v, next);
    low.set(v, next++);
    stack.push(v);
    onStack.add(v);
    for (const w of edges.get(v)?.keys() ?? []) {
      if (!index.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v), low.get(w)));
      } else if (onStack.has(w)) low.set(v, Math.min(low.get(v), index.get(w)));
    }
    if (low.get(v) !== index.get(v)) return;
    const cycle = [];
    let w;
    do {
      w = stack.pop();
      onStack.delete(w);
      cycle.push(w);
    } while (w !== v);
    if (cycle.length < 2) return;
    const inCycle = new Set(cycle);
    const links = cycle.flatMap((a) => [...edges.get(a)].filter(([b]) => inCycle.has(b)).map(([, where]) => where));
    cycles.push({ folders: cycle.sort(), links });
  };
  for (const v of edges.keys()) if (!index.has(v)) visit(v);
  return cycles;
}
