/*
 * Under this name run() ignores --automation and no kill hook is set.
 */
#include "shell/flavour.h"

namespace vantorell::shell {
const Flavour kFlavour{"production", "com.vantorell.journal", "Vantorell Backups", "com.vantorell.app"};
}
