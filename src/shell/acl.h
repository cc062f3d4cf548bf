#pragma once
// The capability: which plugin commands the page may call.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vantorell::shell {

struct Grant {
  bool local = true;                   // the program's own pages
  std::vector<std::string> windows;    // window label patterns
  std::vector<std::string> webviews;   // webview label patterns
};

struct CapabilityTables {
  std::map<std::string, std::vector<Grant>, std::less<>> allowed;
  std::map<std::string, std::vector<Grant>, std::less<>> denied;
};

const CapabilityTables& capability_tables();

// Who is calling: the wire name as sent, the calling window and webview, and
// whether the calling page is one the shell serves itself.
struct Caller {
  std::string_view window = "main";
  std::string_view webview = "main";
  bool local = true;
};

// True when the call may go on to its handler. Own commands (no "plugin:"
// prefix) pass from local pages without looking at the tables.
bool acl_allows(std::string_view wire_name, const Caller& caller);

// The text the page sees when a call is refused.
std::string acl_refusal(std::string_view wire_name);

// The channel-fetch command, never refused.
inline constexpr std::string_view kChannelFetch = "plugin:__channel__|fetch";

}  // namespace vantorell::shell
