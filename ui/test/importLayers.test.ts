// The import check of `make test`, run over small interface trees: each case
// adds one import to a tree that passes, and the check must name it.
import { describe, expect, it } from 'vitest';
import { checkTree } from './checkTree';

// A tree that keeps every rule: a page on the shared layer, the shell and the
// ground; the composition over two pages; a test reaching across.
const sound: Record<string, string> = {
  'app/routes.ts': "import '../journal/JournalPage';\nimport '../chat/ChatPage';\n",
  'journal/JournalPage.tsx': "import { trades } from '../trades/stats';\nimport '../shell/kit';\nexport const page = trades;\n",
  'journal/journal.test.ts': "import '../chat/ChatPage';\nimport '../test/core';\n",
  'chat/ChatPage.tsx': "import '../ta/technical';\nexport const chat = 1;\nexport const own = import.meta.glob(['./*.css', '!./x.css']);\n",
  'chat/chat.css': '.chat { color: red; }\n',
  'trades/stats.ts': "import '../ta/technical';\nexport const trades = 1;\n",
  'ta/technical.ts': "import '../shell/kit';\nexport const ta = 1;\n",
  'shell/kit/index.ts': "import '../../i18n/translate';\nexport const kit = 1;\n",
  'i18n/translate.ts': "import '../db';\nexport const t = 1;\n",
  'db/index.ts': "import '../bridge';\nexport const db = 1;\n",
  'bridge/index.ts': 'export const invoke = 1;\n',
  'test/core.ts': "import '../journal/JournalPage';\n",
};

/** Runs the check over the sound tree with `extra` files added or replaced. */
function check(extra: Record<string, string>): { ok: boolean; output: string } {
  return checkTree('check_imports.mjs', { ...sound, ...extra });
}

describe('the interface import check', () => {
  it('passes a tree whose imports point down', () => {
    expect(check({})).toEqual({ ok: true, output: 'interface imports: each folder imports its own layer or below\n' });
  });

  it.each([
    ['a page importing another page', { 'chat/ChatPage.tsx': "import '../journal/JournalPage';\n" }, "chat/ChatPage.tsx:1 imports '../journal/JournalPage': page folder ui/chat/ imports page folder ui/journal/"],
    ['a page re-exporting another page', { 'chat/ChatPage.tsx': "export { page } from '../journal/JournalPage';\n" }, "chat/ChatPage.tsx:1 imports '../journal/JournalPage'"],
    ['a page loading another page later', { 'chat/ChatPage.tsx': "const x = `${1}`;\nvoid import('../journal/JournalPage');\n" }, "chat/ChatPage.tsx:2 imports '../journal/JournalPage'"],
    ['the ground loading a page’s modules by a glob', { 'db/index.ts': "export const m = import.meta.glob('../journal/*.ts');\n" }, "db/index.ts:1 imports the glob '../journal/*.ts': ground folder ui/db/ reaches up into page folder ui/journal/"],
    ['a page loading another page by a glob among patterns', { 'chat/ChatPage.tsx': "export const m = import.meta.glob(['./*.ts', '!./x.ts', '/journal/**/*.tsx'], { eager: true });\n" }, "chat/ChatPage.tsx:1 imports the glob '/journal/**/*.tsx': page folder ui/chat/ imports page folder ui/journal/"],
    ['a glob over every folder', { 'chat/ChatPage.tsx': "export const m = import.meta.glob('../*/index.ts');\n" }, "chat/ChatPage.tsx:1 imports the glob '../*/index.ts': the pattern reaches every folder of ui/"],
    ['a glob built at run time', { 'chat/ChatPage.tsx': "const where = '../journal/*.ts';\nexport const m = import.meta.glob(where);\n" }, 'chat/ChatPage.tsx:2 imports a glob built at run time (where)'],
    ['a page taking another page’s asset', { 'chat/ChatPage.tsx': "export const u = new URL('../journal/logo.png', import.meta.url);\n" }, "chat/ChatPage.tsx:1 imports '../journal/logo.png'"],
    ['a page’s styles importing another page’s', { 'chat/chat.css': "@import '../journal/journal.css';\n" }, "chat/chat.css:1 imports '../journal/journal.css'"],
    ['the shell importing a page', { 'shell/kit/index.ts': "import '../../journal/JournalPage';\n" }, "shell/kit/index.ts:1 imports '../../journal/JournalPage': shell folder ui/shell/ reaches up into page folder ui/journal/"],
    ['the shell importing the composition', { 'shell/kit/index.ts': "import '../../app/routes';\n" }, 'shell folder ui/shell/ reaches up into composition folder ui/app/'],
    ['a shared folder importing a page', { 'ta/technical.ts': "import '../chat/ChatPage';\n" }, 'shared folder ui/ta/ reaches up into page folder ui/chat/'],
    ['the ground importing the shell', { 'db/index.ts': "import '../shell/kit';\n" }, "db/index.ts:1 imports '../shell/kit': ground folder ui/db/ reaches up into shell folder ui/shell/"],
    ['a page importing the composition', { 'chat/ChatPage.tsx': "import '../app/routes';\n" }, 'page folder ui/chat/ reaches up into composition folder ui/app/'],
    ['a cycle in the ground', { 'bridge/index.ts': "import '../i18n/translate';\n" }, 'folders import each other in a cycle: ui/bridge/, ui/db/, ui/i18n/'],
    ['a cycle between shared folders', { 'ta/technical.ts': "import '../trades/stats';\n" }, 'folders import each other in a cycle: ui/ta/, ui/trades/'],
    ['test start-up code outside a test', { 'chat/ChatPage.tsx': "import '../test/core';\n" }, "chat/ChatPage.tsx:1 imports '../test/core': ui/test/ starts the core for tests and is for test code only"],
    ['a folder on no layer', { 'extras/x.ts': 'export const x = 1;\n' }, 'extras/x.ts: folder ui/extras/ is on no layer'],
  ])('refuses %s, naming the import', (_case, extra, named) => {
    const { ok, output } = check(extra);
    expect(ok).toBe(false);
    expect(output).toContain(named);
  });
});
