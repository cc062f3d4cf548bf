// Runs one of the layering checks of `make test` (a node script under
// tools/) over a small source tree written to a temp folder of its own, which
// goes when the test ends.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { onTestFinished } from 'vitest';

const tools = resolve(fileURLToPath(new URL('.', import.meta.url)), '../../tools');

/** The check's verdict on the tree: passed with its stdout, or failed with its stderr. */
export function checkTree(script: string, files: Record<string, string>): { ok: boolean; output: string } {
  const root = mkdtempSync(join(tmpdir(), 'layers-'));
  onTestFinished(() => rmSync(root, { recursive: true, force: true }));
  for (const [file, text] of Object.entries(files)) {
    mkdirSync(dirname(join(root, file)), { recursive: true });
    writeFileSync(join(root, file), text);
  }
  try {
    return { ok: true, output: execFileSync('node', [join(tools, script), root], { encoding: 'utf8', stdio: 'pipe' }) };
  } catch (e) {
    const failed = e as { stderr: string };
    return { ok: false, output: failed.stderr };
  }
}
