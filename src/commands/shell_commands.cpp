/*
 * Answers the page's small calls, either with a JSON reply built on the spot or by handing an
 * address to the desktop's opener. The handlers share no state of their own; their input comes
 * from the context, the arguments and the platform layer. Page text is checked or encoded before
 * it joins an address: a help path must pass is_help_path, and mail text goes through
 * support_mail_link.
 */
#include "commands/shell_commands.h"

#include <filesystem>
#include <system_error>

#include "platform/base64.h"
#include "platform/clipboard.h"
#include "platform/known_folders.h"
#include "platform/opener.h"
#include "platform/percent.h"
#include "platform/system_info.h"
#include "platform/utf8.h"
#include "shell/config.h"
#include "shell/flavour.h"
#include "shell/router.h"

namespace vantorell::commands {
namespace {

Outcome open(const std::string& url) {
  if (auto err = platform::open_url(url)) return Outcome::failure(*err);
  return Outcome::success();
}

// With no dot, percent sign, "?" or "#" let through, a segment can't climb out of docs or add a
// query.
bool is_page_segment(std::string_view s) {
  if (s.empty() || s.size() > 40) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    // Moving past the inserted text keeps "\n" to "\r\n" from matching its own result forever.
    // `from` must not be empty, or the loop never ends.
    pos += to.size();
  }
  return s;
}

}  // namespace

Outcome app_info(Context& ctx, const Args&) {
  Json reply = Json::object();
  reply["version"] = ctx.app.config().version;
  reply["env"] = std::string(shell::kFlavour.name);
  return Outcome::success(std::move(reply));
}

Outcome support_system(Context&, const Args&) {
  Json reply = Json::object();
  reply["os"] = platform::os_text();
  reply["arch"] = platform::arch_text();
  return Outcome::success(std::move(reply));
}

Outcome clipboard_image(Context&, const Args&) {
  auto image = platform::read_clipboard_image();
  if (!image) return Outcome::success(nullptr);
  Json reply = Json::object();
  reply["data"] = platform::base64::encode(image->bytes);
  reply["type"] = image->type;
  reply["name"] = image->name ? Json(*image->name) : Json(nullptr);
  reply["lastModified"] = image->modified_ms ? Json(*image->modified_ms) : Json(nullptr);
  return Outcome::success(std::move(reply));
}

// Accepts "docs" with at most two segments below it, optionally after "id/": "id/docs/a/b" passes,
// "docs/a/b/c" fails on its third piece, and "docs/" fails on its empty one.
bool is_help_path(std::string_view p) {
  std::string_view r = p;
  if (p.size() > 2 && p.starts_with("id/")) r = p.substr(3);
  if (r == "privacy" || r == "support" || r == "terms") return true;
  size_t slash = r.find('/');
  if (r.substr(0, slash) != "docs") return false;
  if (slash == std::string_view::npos) return true;
  std::string_view rest = r.substr(slash + 1);
  int pieces = 0;
  for (;;) {
    size_t next = rest.find('/');
    if (!is_page_segment(rest.substr(0, next))) return false;
    if (++pieces > 2) return false;
    if (next == std::string_view::npos) break;
    rest = rest.substr(next + 1);
  }
  return true;
}

Outcome help_open(Context&, const Args& args) {
  std::string path = args.text(0);
  if (!is_help_path(path)) return Outcome::failure("not a docs page: " + path);
  return open(std::string(kSiteBase) + "/" + path);
}

Outcome credits_open(Context&, const Args&) { return open(std::string(kChartMakerPage)); }

std::string mailto_encode(std::string_view text) {
  // Pairs shrink to "\n" first, so the later widening can't turn "\r\n" into "\r\r\n".
  std::string s = replace_all(std::string(text), "\r\n", "\n");
  // Every byte but the unreserved ones is escaped, the same rule as a path
  // segment of the shell's addresses.
  return platform::percent::encode(replace_all(s, "\n", "\r\n"));
}

// Both texts are clipped before encoding, so a cut never splits an escape. The body's line ends
// are shortened before its clip, so each pair counts as one "\n" towards the 1500.
std::string support_mail_link(std::string_view subject, std::string_view body) {
  std::string s(subject);
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  s = platform::utf8::clip(s, 120);
  std::string b = platform::utf8::clip(replace_all(std::string(body), "\r\n", "\n"), 1500);
  return "mailto:" + std::string(kSupportMailbox) + "?subject=" + mailto_encode(s) + "&body=" + mailto_encode(b);
}

Outcome support_email(Context&, const Args& args) { return open(support_mail_link(args.text(0), args.text(1))); }

Outcome local_data_restart(Context& ctx, const Args&) {
  // No reply: the page goes away with this process.
  ctx.app.restart();
}

}  // namespace vantorell::commands
