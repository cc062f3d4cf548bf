#pragma once
// Saving a text the page made (the journal's CSV) into the user's Downloads
// folder. The page chooses the name, so only a plain name survives cleaning,
// and a file already there is never replaced: a taken name gets a number.
#include <string>
#include <string_view>

#include "shell/command_args.h"

namespace vantorell::commands {

using shell::Args;
using shell::Context;
using shell::Outcome;

Outcome export_file(Context&, const Args&);

// Keeps ASCII letters, digits, "-", "." and "_", then drops leading dots.
std::string clean_export_name(std::string_view name);

}  // namespace vantorell::commands
