// The core's include check of `make test`, run over small source trees: each
// case adds one include to a tree that passes, and the check must name it.
import { describe, expect, it } from 'vitest';
import { checkTree } from './checkTree';

// A tree that keeps every rule: each layer includes its own folder and those
// below; one subsystem includes another one way; the toolkit, libcurl and
// SQLite stay in the folders that wrap them, other system headers anywhere.
const sound: Record<string, string> = {
  'main.cpp': '#include "startup/run.h"\n#include "shell/app.h"\n',
  'startup/run.h': '#pragma once\n#include "commands/table.h"\n#include "platform/store.h"\n',
  'startup/run.cpp': '#include "startup/run.h"\n#include "ai/keys.h"\n#include <pthread.h>\n',
  'commands/table.h': '#pragma once\n#include "chat/chat.h"\n#include "db/database.h"\n',
  'chat/chat.h': '#pragma once\n#include "ai/keys.h"\n',
  'ai/keys.h': '#pragma once\n#include "db/database.h"\n#include <nlohmann/json.hpp>\n',
  'db/database.h': '#pragma once\n#include "shell/app.h"\n#include <sqlite3.h>\n',
  'shell/app.h': '#pragma once\n#include "platform/store.h"\n#include "shell/plugins/core.h"\n',
  'shell/plugins/core.h': '#pragma once\n#include "shell/app.h"\n',
  'shell/window.cpp': '#include <gtk/gtk.h>\n#include <webkit2/webkit2.h>\n',
  'platform/http.cpp': '#include <curl/curl.h>\n#include <gio/gio.h>\n',
  'platform/store.h': '#pragma once\n#include <string>\n// #include "startup/run.h" names the caller in a comment only\n/*\n#include "db/database.h"\n*/\n',
  // Text the compiler does not read as a directive: one inside a raw string
  // over lines, and one on a line a comment continues onto.
  'platform/text.cpp': 'const char* doc = R"x(\n#include "startup/run.h"\n)x";\n// see \\\n#include "db/database.h"\n#include "platform/store.h"\n',
};

/** Runs the check over the sound tree with `extra` files added or replaced. */
function check(extra: Record<string, string>): { ok: boolean; output: string } {
  return checkTree('check_includes.mjs', { ...sound, ...extra });
}

describe('the core include check', () => {
  it('passes a tree whose includes point down', () => {
    expect(check({})).toEqual({ ok: true, output: 'core includes: each folder includes its own layer or below\n' });
  });

  it.each([
    ['platform including the shell', { 'platform/store.cpp': '#include "platform/store.h"\n#include "shell/app.h"\n' }, 'platform/store.cpp:2 includes "shell/app.h": platform folder src/platform/ reaches up into shell folder src/shell/'],
    ['the shell including the database', { 'shell/router.cpp': '#include "db/database.h"\n' }, 'shell/router.cpp:1 includes "db/database.h": shell folder src/shell/ reaches up into db folder src/db/'],
    ['a nested shell folder including start-up', { 'shell/plugins/core.cpp': '  #  include "startup/run.h"\n' }, 'shell/plugins/core.cpp:1 includes "startup/run.h": shell folder src/shell/ reaches up into startup folder src/startup/'],
    ['the database including a subsystem', { 'db/database.h': '#pragma once\n#include "ai/keys.h"\n' }, 'db/database.h:2 includes "ai/keys.h": db folder src/db/ reaches up into subsystem folder src/ai/'],
    ['a subsystem including the command table', { 'ai/keys.cpp': '#include "commands/table.h"\n' }, 'ai/keys.cpp:1 includes "commands/table.h": subsystem folder src/ai/ reaches up into commands folder src/commands/'],
    ['the command table including start-up', { 'commands/table.cpp': '#include "startup/run.h"\n' }, 'commands folder src/commands/ reaches up into startup folder src/startup/'],
    ['a folder including the entry', { 'startup/run.cpp': '#include "main.cpp"\n' }, 'startup/run.cpp:1 includes "main.cpp": startup folder src/startup/ reaches up into the entry src/main.cpp'],
    ['an include written beside the file', { 'shell/plugins/dialog.cpp': '#include "../../db/database.h"\n' }, 'shell/plugins/dialog.cpp:1 includes "../../db/database.h": shell folder src/shell/ reaches up into db folder src/db/'],
    ['an include below a closed block comment', { 'platform/store.cpp': '/* one\n two */ #include "shell/app.h"\n#include "shell/app.h"\n' }, 'platform/store.cpp:3 includes "shell/app.h"'],
    ['two subsystems including each other', { 'ai/keys.cpp': '#include "chat/chat.h"\n' }, 'folders include each other in a cycle: src/ai/, src/chat/\n    ai/keys.cpp:1 includes "chat/chat.h"\n    chat/chat.h:2 includes "ai/keys.h"'],
    ['a cycle through three subsystems', { 'ai/keys.cpp': '#include "backups/files.h"\n', 'backups/files.h': '#pragma once\n#include "account/markers.h"\n', 'account/markers.h': '#pragma once\n#include "chat/chat.h"\n' }, 'folders include each other in a cycle: src/account/, src/ai/, src/backups/, src/chat/'],
    ['a subsystem using the toolkit', { 'ai/keys.cpp': '#include <gdk-pixbuf/gdk-pixbuf.h>\n' }, 'ai/keys.cpp:1 includes <gdk-pixbuf/gdk-pixbuf.h>: the desktop toolkit belongs to src/platform/ and src/shell/ only'],
    ['the database using WebKit', { 'db/database.h': '#pragma once\n#include <webkit2/webkit2.h>\n' }, 'db/database.h:2 includes <webkit2/webkit2.h>: the desktop toolkit'],
    ['the shell using libcurl', { 'shell/fetch.cpp': '#include <curl/curl.h>\n' }, 'shell/fetch.cpp:1 includes <curl/curl.h>: libcurl belongs to src/platform/ only'],
    ['the shell using SQLite', { 'shell/start.cpp': '#include  <sqlite3.h>\n' }, 'shell/start.cpp:1 includes <sqlite3.h>: SQLite belongs to src/db/ only'],
    ['an own header written in angle brackets', { 'ai/keys.cpp': '#include <commands/table.h>\n' }, 'ai/keys.cpp:1 includes <commands/table.h>: subsystem folder src/ai/ reaches up into commands folder src/commands/'],
    ['a directive after a comment on its line', { 'platform/store.cpp': '/* why */ #include "shell/app.h"\n' }, 'platform/store.cpp:1 includes "shell/app.h": platform folder src/platform/ reaches up into shell folder src/shell/'],
    ['a directive continued on the next line', { 'platform/store.cpp': '#include \\\n  "shell/app.h"\n' }, 'platform/store.cpp:1 includes "shell/app.h"'],
    ['an include through a macro', { 'ai/keys.cpp': '#define WHERE "commands/table.h"\n#include WHERE\n' }, 'ai/keys.cpp:2 includes WHERE: write the path'],
    ['a directive after a string holding a comment opener', { 'platform/store.cpp': 'const char* open = "/*";\n#include "shell/app.h"\n' }, 'platform/store.cpp:2 includes "shell/app.h"'],
    ['a directive after a comment that follows a digit separator', { 'platform/store.cpp': "int n = 1'000; /* one\n two */ #include \"shell/app.h\"\n" }, 'platform/store.cpp:2 includes "shell/app.h"'],
    ['a subsystem using GLib', { 'ai/keys.cpp': '#include <glib.h>\n' }, 'ai/keys.cpp:1 includes <glib.h>: the desktop toolkit belongs to src/platform/ and src/shell/ only'],
    ['a subsystem using GTK by its versioned folder', { 'ai/keys.cpp': '#include <gtk-3.0/gtk/gtk.h>\n' }, 'ai/keys.cpp:1 includes <gtk-3.0/gtk/gtk.h>: the desktop toolkit'],
    ['a subsystem using GIO', { 'ai/keys.cpp': '#include <gio/gio.h>\n' }, 'ai/keys.cpp:1 includes <gio/gio.h>: the desktop toolkit'],
    ['a folder on no layer', { 'extras/x.cpp': '#include "shell/app.h"\n' }, 'extras/x.cpp: folder src/extras/ is on no layer'],
  ])('refuses %s, naming the include', (_case, extra, named) => {
    const { ok, output } = check(extra);
    expect(ok).toBe(false);
    expect(output).toContain(named);
  });
});
