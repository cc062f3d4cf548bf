/*
 * A program can link just one of these kFlavour definitions.
 */
#include "shell/flavour.h"

namespace vantorell::shell {
const Flavour kFlavour{"development", "com.vantorell.journal.dev", "Vantorell Dev Backups", "com.vantorell.app.dev"};
}
