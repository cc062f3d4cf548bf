#include "startup/flavour.h"

namespace vantorell {
const Flavour kFlavour{"development", "com.vantorell.journal.dev", "Vantorell Dev Backups", "com.vantorell.app.dev"};
}
