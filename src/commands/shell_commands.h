#pragma once
// The shell's own small commands: build and system details, help pages, the
// chart credits and the support e-mail.
#include <string>
#include <string_view>

#include "shell/command_args.h"

namespace vantorell::commands {

using shell::Args;
using shell::Context;
using shell::Outcome;

Outcome app_info(Context&, const Args&);
Outcome help_open(Context&, const Args&);
Outcome credits_open(Context&, const Args&);
Outcome support_email(Context&, const Args&);
Outcome support_system(Context&, const Args&);
Outcome local_data_restart(Context&, const Args&);
// The picture or image file on the desktop's clipboard, for a paste that
// reached the page without one (WebKitGTK's); null when there is none.
Outcome clipboard_image(Context&, const Args&);

// Pieces with rules of their own, exposed for tests.
bool is_help_path(std::string_view path);
std::string mailto_encode(std::string_view text);
std::string support_mail_link(std::string_view subject, std::string_view body);

inline constexpr std::string_view kSiteBase = "https://vantorell.com";
inline constexpr std::string_view kChartMakerPage = "https://www.tradingview.com";
inline constexpr std::string_view kSupportMailbox = "support@vantorell.com";

}  // namespace vantorell::commands
