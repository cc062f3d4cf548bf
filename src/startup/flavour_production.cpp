#include "startup/flavour.h"

namespace vantorell {
const Flavour kFlavour{"production", "com.vantorell.journal", "Vantorell Backups", "com.vantorell.app"};
}
