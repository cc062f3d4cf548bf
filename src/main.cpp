// Vantorell's process entry. The core in src/ is built in layers, lowest
// first; a folder includes its own layer and those below, never one above
// (tools/check_includes.mjs checks it in `make test`):
//
//   platform/   the machine: secrets, clipboard, folders, links, images, text
//   shell/      the hosts (window, browser mode), the router, the command-call
//               types and argument checks, configuration and flavour as values
//   db/         the journal's database
//   mt5/ screenshots/ ai/ chat/ account/ backups/ updates/   the subsystems;
//               they may include each other, never in a cycle
//   commands/   the command table
//   startup/    wires it all together: fills the configuration, hands the
//               table and the journal's reads to the app, starts a host
#include "startup/run.h"

int main(int argc, char** argv) { vantorell::run(argc, argv); }
