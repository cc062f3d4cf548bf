#!/usr/bin/env node
// Keeps the core's includes pointing down. Each top-level folder of src/ sits
// on a layer, lowest first:
//
//   platform  the machine: secrets, clipboard, folders, links, images
//   shell     hosts, router, command-call types and argument checks, the
//             configuration and flavour as plain values
//   db        the journal's database
//   mt5 screenshots ai chat account backups updates   the subsystems
//   commands  the command table
//   startup   wires everything together
//   main.cpp  the process entry
//
// A file may include its own folder and the layers below, never a layer
// above. The subsystems share a layer and may include each other, but no two
// of them may reach each other in a cycle: what both need moves down or is
// passed in. A folder on no layer is refused, so a new one gets a place.
//
// A few system libraries stay behind the folder that wraps them: the desktop
// toolkit (GTK, GDK, WebKitGTK, GLib) in platform/ and shell/, libcurl in
// platform/, SQLite in db/.
//
// Usage: node tools/check_includes.mjs [src folder]   (exit 1 on any fault)
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { folderCycles } from './folder_cycles.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const src = resolve(process.argv[2] ?? join(repo, 'src'));

// Lowest first.
const layers = [
  { name: 'platform', folders: ['platform'] },
  { name: 'shell', folders: ['shell'] },
  { name: 'db', folders: ['db'] },
  { name: 'subsystem', folders: ['mt5', 'screenshots', 'ai', 'chat', 'account', 'backups', 'updates'] },
  { name: 'commands', folders: ['commands'] },
  { name: 'startup', folders: ['startup'] },
];
// System headers and the only folders that may include them.
const confined = [
  { what: 'the desktop toolkit', header: /^(gtk|gdk|gdk-pixbuf|webkit2|glib|gio)[/.-]/, folders: ['platform', 'shell'] },
  { what: 'libcurl', header: /^curl\//, folders: ['platform'] },
  { what: 'SQLite', header: /^sqlite3\.h$/, folders: ['db'] },
];
// Files directly in src/ (the process entry) sit above every folder.
const root = { name: 'entry', rank: layers.length };

const layerOf = new Map(layers.flatMap((layer, rank) => layer.folders.map((f) => [f, { ...layer, rank }])));

const posix = (p) => p.split(sep).join('/');
const topFolder = (rel) => (rel.includes('/') ? rel.split('/')[0] : null);

function sources(dir, out = []) {
  for (const name of readdirSync(dir).sort()) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) sources(path, out);
    else if (/\.(h|hpp|c|cc|cpp|in)$/.test(name)) out.push(path);
  }
  return out;
}

/** Every `#include "…"` and `#include <…>` of a file outside comments, with its line. */
function includesOf(path) {
  const found = [];
  let inBlock = false;
  readFileSync(path, 'utf8')
    .split('\n')
    .forEach((raw, i) => {
      let line = raw;
      if (inBlock) {
        const end = line.indexOf('*/');
        if (end < 0) return;
        line = line.slice(end + 2);
        inBlock = false;
      }
      const m = /^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)/.exec(line);
      if (m) found.push(m[1] ? { spec: m[1], line: i + 1 } : { system: m[2], line: i + 1 });
      // A block comment opened and left open on this line hides the next ones.
      const open = line.lastIndexOf('/*');
      if (open >= 0 && line.indexOf('*/', open) < 0 && !line.slice(0, open).includes('//')) inBlock = true;
    });
  return found;
}

/** Where an include lands, relative to src/: beside the file first, as the compiler looks, else from src/. */
function target(file, spec) {
  const beside = resolve(dirname(file), spec);
  if (existsSync(beside)) return posix(relative(src, beside));
  return posix(relative(src, resolve(src, spec)));
}

const faults = [];
const folderEdges = new Map(); // folder -> Map(folder -> first place it is included)

for (const path of sources(src)) {
  const file = posix(relative(src, path));
  const from = topFolder(file);
  const fromLayer = from ? layerOf.get(from) : root;
  if (!fromLayer) {
    faults.push(`${file}: folder src/${from}/ is on no layer; add it to the table in tools/check_includes.mjs`);
    continue;
  }
  for (const { spec, system, line } of includesOf(path)) {
    if (system) {
      const rule = confined.find((c) => c.header.test(system));
      if (rule && !rule.folders.includes(from))
        faults.push(`${file}:${line} includes <${system}>: ${rule.what} belongs to ${rule.folders.map((f) => `src/${f}/`).join(' and ')} only`);
      continue;
    }
    const rel = target(path, spec);
    if (rel.startsWith('..')) continue; // outside src/: generated or third-party
    const to = topFolder(rel);
    const where = `${file}:${line} includes "${spec}"`;
    if (!to) {
      if (from) faults.push(`${where}: ${fromLayer.name} folder src/${from}/ reaches up into the entry src/${rel}`);
      continue;
    }
    if (to === from) continue;
    const toLayer = layerOf.get(to);
    if (!toLayer) continue; // reported where that folder's own files are read
    if (toLayer.rank > fromLayer.rank) {
      const here = from ? `${fromLayer.name} folder src/${from}/` : `src/${file}`;
      faults.push(`${where}: ${here} reaches up into ${toLayer.name} folder src/${to}/`);
      continue;
    }
    if (!from) continue;
    if (!folderEdges.has(from)) folderEdges.set(from, new Map());
    if (!folderEdges.get(from).has(to)) folderEdges.get(from).set(to, where);
  }
}

for (const { folders, links } of folderCycles(folderEdges)) {
  faults.push(
    `folders include each other in a cycle: ${folders.map((f) => `src/${f}/`).join(', ')}\n${[...links].sort().map((where) => `    ${where}`).join('\n')}`,
  );
}

if (faults.length) {
  console.error(`Core includes break the layering (${faults.length}):`);
  for (const f of faults) console.error(`  ${f}`);
  process.exit(1);
}
console.log('core includes: each folder includes its own layer or below');
