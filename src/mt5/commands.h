#pragma once
// The MetaTrader 5 commands of the command table.
#include "shell/command_args.h"

namespace vantorell::mt5 {

using shell::Args;
using shell::Context;
using shell::Outcome;

// {folder?}
Outcome mt5_detect(Context&, const Args&);
Outcome mt5_install(Context&, const Args&);
// {folder?, enabled, pairs, aliases?}
Outcome mt5_configure(Context&, const Args&);
// {folder?}
Outcome mt5_scan(Context&, const Args&);
// {folder?, server, file}
Outcome mt5_read(Context&, const Args&);
// no arguments; waits for the folder chooser
Outcome mt5_pick_folder(Context&, const Args&);

}  // namespace vantorell::mt5
