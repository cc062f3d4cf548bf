#include "startup/flavour.h"

namespace vantorell {
const Flavour kFlavour{"test", "com.vantorell.journal.test", "Vantorell Test Backups", "com.vantorell.app.test"};
}
