/*
 * The name "test" lets run() accept --automation and setup install the kill hook.
 */
#include "shell/flavour.h"

namespace vantorell::shell {
const Flavour kFlavour{"test", "com.vantorell.journal.test", "Vantorell Test Backups", "com.vantorell.app.test"};
}
