#pragma once
// How a status of the release site is shown to the trader: its number and
// standard reason phrase, whatever phrase the server itself sent.
#include <string>

namespace vantorell::updates {

// "<code> <standard reason phrase>", or "<code> <unknown status code>".
std::string status_line(long code);

}  // namespace vantorell::updates
