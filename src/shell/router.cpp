#include "shell/router.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "platform/image_format.h"
#include "platform/percent.h"
#include "shell/acl.h"
#include "shell/asset_protocol.h"
#include "shell/assets.h"
#include "shell/command_args.h"
#include "shell/config.h"
#include "shell/flavour.h"
#include "shell/json_body.h"
#include "shell/runtime.h"

namespace vantorell::shell {
namespace {

// Decodes a call of the command table by its row and runs the row's handler.
// Every accepted call gets exactly one reply, also when a handler throws.
void run_command(const CommandEntry& entry, CommandCall& call) {
  std::vector<const Json*> values;
  Args::StreamFn stream;
  if (std::holds_alternative<JsonText>(call.payload)) {
    // Decoded by the handler's own reading of the body.
    stream = [&entry, &call](const Args::ElementFn& on_element) { return stream_args(entry, call, on_element); };
  } else if (auto err = decode_args(entry, call, values)) {
    call.reply.send(Outcome::failure(*err));
    return;
  } else if (const ArgSpec* spec = streamed_arg(entry)) {
    const Json* elements = values.at(static_cast<size_t>(spec - entry.args.data()));
    stream = [elements](const Args::ElementFn& on_element) -> std::optional<std::string> {
      for (const Json& e : *elements) {
        Json element = e;
        on_element(element);
      }
      return std::nullopt;
    };
  }
  Context ctx{*call.app, call};
  try {
    Outcome out = entry.run(ctx, Args(std::move(values), std::move(stream)));
    call.reply.send(std::move(out));
  } catch (const std::exception& e) {
    call.reply.send(Outcome::failure(e.what()));
  }
}

HttpResponse json_response(int status, const Json& value) {
  HttpResponse r;
  r.status = status;
  r.headers.emplace_back("Content-Type", "application/json");
  // Text that is not UTF-8 (a file name, a database value) goes out with
  // replacement characters rather than not at all.
  r.body = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  return r;
}

bool accepts_brotli(const std::map<std::string, std::string>& headers) {
  auto it = headers.find("accept-encoding");
  if (it == headers.end()) return false;
  std::string_view rest = it->second;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    auto semi = item.find(';');
    std::string_view coding = item.substr(0, semi);
    while (!coding.empty() && coding.back() == ' ') coding.remove_suffix(1);
    if (coding != "br") continue;
    if (semi == std::string_view::npos) return true;
    std::string_view params = item.substr(semi + 1);
    auto q = params.find("q=");
    if (q == std::string_view::npos) return true;
    return std::strtod(std::string(params.substr(q + 2)).c_str(), nullptr) > 0;
  }
  return false;
}

// A path under the bundler's folders, or whose last segment has an
// extension, names a file; the interface's routes never do.
bool names_a_file(std::string_view path) {
  if (path.starts_with("assets/") || path.starts_with("tesseract/")) return true;
  std::string_view last = path.substr(path.rfind('/') + 1);
  return last.find('.') != std::string_view::npos;
}

// How large a call's body may be. The page's own calls are small, but for
// those its commands mark as carrying bulk; a call that will only be refused
// (a command that is not there, a page that is not ours) gets just enough to
// be read and told.
constexpr size_t kMaxCallBodyBytes = size_t{8} << 20;
constexpr size_t kMaxRefusedBodyBytes = size_t{64} << 10;

// Calls that end in a restart of the program and never reply: a restart
// cannot wait for them.
bool ends_in_restart(std::string_view command) {
  return command == "local_data_restart" || command == "update_install";
}

// Calls still taken while a restart waits: they answer at once on the UI
// thread and store nothing, and the page needs them meanwhile (its Stop of a
// chat reply, the version it shows).
bool answers_during_restart(std::string_view command) { return command == "app_info" || command == "chat_cancel"; }

// The text of a call refused because the page was opened on another journal.
constexpr const char* kOtherJournal =
    "This page was opened on a journal that is no longer the open one (another account's, or one since restored). "
    "Nothing was done; the page loads again.";

}  // namespace

std::string Router::with_journal_id(std::string html) const {
  // First in the head, where the bridge reads it before its first call.
  auto head = html.find("<head>");
  if (head == std::string::npos) return html;
  html.insert(head + 6, "<meta name=\"vantorell-journal\" content=\"" + app_.journal_id() + "\" />");
  return html;
}

std::string random_invoke_key() {
  unsigned char bytes[24];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random source for the invoke key");
  static const char* hex = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key += hex[b >> 4];
    key += hex[b & 15];
  }
  return key;
}

bool is_invoke_key(std::string_view text) {
  return text.size() == 48 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string content_type_for(std::string_view path, std::string_view bytes) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      // The OCR trained data stays gzip bytes; the engine unpacks it itself.
      {".gz", "application/gzip"},
      {".txt", "text/plain; charset=utf-8"},
  };
  std::string lower(path);
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [ext, type] : kTypes)
    if (lower.ends_with(ext)) return type;
  if (auto format = platform::sniff_image(bytes)) return std::string(format->mime);
  if (bytes.starts_with("<!DOCTYPE") || bytes.starts_with("<html")) return "text/html; charset=utf-8";
  return "application/octet-stream";
}

Router::Router(App& app, std::string origin, std::string key, ZoomBy zoom_by)
    : app_(app), origin_(std::move(origin)), key_(std::move(key)), zoom_by_(zoom_by) {}

IpcAdmission Router::admit_ipc(std::string_view path, const std::string* key, bool local_page) const {
  const std::string name = platform::percent::decode(path.substr(std::min<size_t>(5, path.size())));
  if (!key || !key_matches(*key)) {
    std::cerr << "invoke key mismatch for command " << name << std::endl;
    return {IpcAdmission::Kind::Drop};
  }
  if (app_.restarting() && !answers_during_restart(name)) return {IpcAdmission::Kind::Restarting};
  const CommandEntry* entry = app_.command(name);
  const PluginCommand* plugin = entry ? nullptr : app_.plugin_command(name);
  if (!(entry || plugin) || !local_page) return {IpcAdmission::Kind::Read, kMaxRefusedBodyBytes};
  const BodySize body = entry ? entry->body : plugin->body;
  return {IpcAdmission::Kind::Read, body == BodySize::Bulk ? kMaxBulkBodyBytes : kMaxCallBodyBytes};
}

HttpResponse Router::other_journal_response() {
  HttpResponse r = json_response(409, kOtherJournal);
  r.headers.emplace_back("X-Journal-Changed", "1");
  return r;
}

HttpResponse Router::restarting_response() {
  HttpResponse r = json_response(503, "restarting");
  r.headers.emplace_back("X-Restarting", "1");
  return r;
}

bool Router::key_matches(const std::string& key) const {
  return key.size() == key_.size() && CRYPTO_memcmp(key.data(), key_.data(), key_.size()) == 0;
}

std::string Router::csp_header(const std::string& found_key) const {
  std::string header;
  for (const auto& [directive, sources] : app_.config().csp) {
    std::string value = sources;
    if (auto pos = value.find("{origin}"); pos != std::string::npos) value.replace(pos, 8, origin_);
    if (directive == "script-src") {
      for (const char* h : asset_script_hashes()) value += std::string(" ") + h;
      for (const char* h : document_script_hashes(found_key)) value += std::string(" ") + h;
    }
    if (!header.empty()) header += "; ";
    header += directive + " " + value;
  }
  return header;
}

HttpResponse Router::serve_app_asset(const std::string& raw_path, bool brotli) const {
  std::string path = platform::percent::decode(raw_path);
  while (path.starts_with("/")) path.erase(0, 1);
  if (path.empty()) path = "index.html";
  // The path itself, then as a page, then as a folder, then the entry page:
  // every route of the interface gets an answer. A file that is not there
  // (a script of an older build, a missing font) is not a route: answering
  // it with the entry page would hand the page HTML where it asked for code.
  std::vector<std::string> candidates{path};
  if (!names_a_file(path)) candidates.insert(candidates.end(), {path + ".html", path + "/index.html", "index.html"});
  for (const auto& key : candidates) {
    // The entry page is small and goes out with the journal's look on it;
    // a client that reads Brotli gets any other stored bytes as they are.
    const bool entry = key == "index.html";
    auto packed = brotli && !entry ? asset_packed(key) : std::nullopt;
    auto bytes = packed ? std::optional<std::string_view>() : asset_lookup(key);
    if (!packed && !bytes) continue;
    HttpResponse r;
    r.headers.emplace_back("Content-Type", content_type_for(key, packed ? std::string_view() : *bytes));
    if (packed) r.headers.emplace_back("Content-Encoding", "br");
    r.headers.emplace_back("Vary", "Accept-Encoding");
    r.headers.emplace_back("Access-Control-Allow-Origin", origin_);
    if (key.ends_with(".html")) {
      r.headers.emplace_back("Content-Security-Policy", csp_header("/" + key));
      r.headers.emplace_back("Cache-Control", "no-store");
    }
    r.body = std::string(packed ? *packed : *bytes);
    if (entry) r.body = with_journal_id(with_start_appearance(std::move(r.body), app_.start_appearance(), zoom_by_));
    return r;
  }
  HttpResponse r;
  r.status = 404;
  r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  r.body = "not found";
  return r;
}

HttpResponse Router::serve_screenshot(const std::string& encoded_path) const {
  HttpResponse r;
  auto data = app_.app_data_dir();
  if (!data) {
    r.status = 404;
    return r;
  }
  auto file = resolve_in_scope(*data / "screenshots", platform::percent::decode(encoded_path));
  if (!file) {
    r.status = 403;
    r.body = "forbidden";
    return r;
  }
  auto bytes = read_scoped_file(*file);
  if (!bytes) {
    r.status = 404;
    r.body = "not found";
    return r;
  }
  // The folder can hold whatever another program put there, and a page or a
  // script under the app's own origin must never come out of it.
  auto format = platform::sniff_image(*bytes);
  if (!format) {
    r.status = 403;
    r.body = "not an image";
    return r;
  }
  r.headers.emplace_back("Content-Type", std::string(format->mime));
  r.body = std::move(*bytes);
  return r;
}

void Router::handle(HttpRequest req, Respond respond) {
  if (req.path.starts_with("/ipc/")) {
    handle_ipc(std::move(req), std::move(respond));
    return;
  }
  if (req.method != "GET" && req.method != "HEAD") {
    respond(json_response(405, "method not allowed"));
    return;
  }
  if (req.path.starts_with("/asset/")) {
    respond(serve_screenshot(req.path.substr(7)));
    return;
  }
  respond(serve_app_asset(req.path, accepts_brotli(req.headers)));
}

void Router::handle_ipc(HttpRequest req, Respond respond) {
  std::string name = platform::percent::decode(req.path.substr(5));
  auto key = req.headers.find("x-invoke-key");
  if (key == req.headers.end() || !key_matches(key->second)) {
    // No reply for a call without this run's key: nothing to learn from.
    std::cerr << "invoke key mismatch for command " << name << std::endl;
    HttpResponse r;
    r.drop = true;
    respond(std::move(r));
    return;
  }
  if (req.method != "POST") {
    respond(json_response(405, "method not allowed"));
    return;
  }

  // A page sends the journal it was opened on; a call meant for another
  // one is not run. Callers that are not a page (tools, tests) send none.
  if (auto journal = req.headers.find("x-journal"); journal != req.headers.end() && journal->second != app_.journal_id()) {
    respond(other_journal_response());
    return;
  }

  // Counted from here, so a restart that begins now waits for its reply;
  // once a restart has begun, nothing of the call is done (but what answers
  // at once, uncounted).
  App::CallUnderWay under_way = app_.begin_call();
  if (!under_way && !answers_during_restart(name)) {
    respond(restarting_response());
    return;
  }
  if (ends_in_restart(name)) under_way.reset();

  CommandCall call;
  call.name = name;
  call.app = &app_;
  call.caller_gone = std::move(req.caller_gone);
  call.headers = std::move(req.headers);
  auto ct = call.headers.find("content-type");
  if (ct != call.headers.end() && ct->second.starts_with("application/octet-stream")) {
    call.payload = std::move(req.body);
  } else if (req.body.empty()) {
    // The page sends every call's arguments as a JSON object, an empty one
    // when there are none: no body is no JSON.
    respond(json_response(400, invalid_json_text(name)));
    return;
  } else if (const CommandEntry* entry = app_.command(name); entry && streamed_arg(*entry)) {
    // The command reads its body itself as it runs.
    call.payload = JsonText{std::move(req.body)};
  } else {
    ParsedBody parsed = parse_json_body(req.body);
    if (!parsed.syntax_ok) {
      respond(json_response(400, invalid_json_text(name)));
      return;
    }
    call.payload = std::move(parsed.value);
    call.faults = std::move(parsed.faults);
  }
  static const bool log_calls = kFlavour.name == "test" && std::getenv("VANTORELL_LOG_IPC");
  call.reply = Reply([this, respond, name, under_way](Outcome out) mutable {
    if (log_calls) std::cerr << "ipc " << name << " " << (out.ok ? 200 : 400) << std::endl;
    HttpResponse r = json_response(out.ok ? 200 : 400, out.value);
    if (out.ok && !out.json_text.empty()) r.body = std::move(out.json_text);
    // The journal open as the call ends: a page whose own call replaced it
    // (a restore) goes on with the new one.
    r.headers.emplace_back("X-Journal", app_.journal_id());
    // Read after the command's last event went out: the page holds the
    // reply back until it has seen that many.
    if (Host* host = app_.host(); host && host->events_sent() > 0)
      r.headers.emplace_back("X-Event-Seq", std::to_string(host->events_sent()));
    respond(std::move(r));
    // Answered: a restart waits no longer for this call. Not a moment
    // sooner: a restart that ended the process between the two would leave
    // the page without the answer to a call that did its work.
    under_way.reset();
  });

  const bool local = req.local_page;
  // The capability check and the hand-over run on the UI thread, in arrival
  // order, like every synchronous command.
  app_.post_ui([this, local, call = std::move(call)]() mutable {
    Caller caller;
    caller.local = local;
    if (!acl_allows(call.name, caller)) {
      // A body that is not JSON is answered as such before any refusal,
      // also when its command reads the body only as it runs.
      if (auto* text = std::get_if<JsonText>(&call.payload); text && !json_syntax_ok(text->text)) {
        call.reply.send(Outcome::failure(invalid_json_text(call.name)));
        return;
      }
      call.reply.send(Outcome::failure(acl_refusal(call.name)));
      return;
    }
    if (call.name.starts_with("plugin:")) {
      const PluginCommand* cmd = app_.plugin_command(call.name);
      if (!cmd) {
        call.reply.send(Outcome::failure("Command " + excerpt(call.name) + " not found"));
        return;
      }
      if (!call.faults.empty()) {
        const auto& f = call.faults.front();
        call.reply.send(Outcome::failure(shell::invalid_args(f.key, call.name.substr(call.name.find('|') + 1), f.message)));
        return;
      }
      auto run = [cmd, this](CommandCall& c) {
        try {
          c.reply.send(cmd->run(app_, c));
        } catch (const std::exception& e) {
          c.reply.send(Outcome::failure(e.what()));
        }
      };
      if (cmd->async) {
        auto moved = std::make_shared<CommandCall>(std::move(call));
        Runtime::get().spawn_blocking([moved, run] { run(*moved); });
      } else {
        run(call);
      }
      return;
    }
    const CommandEntry* entry = app_.command(call.name);
    if (!entry) {
      call.reply.send(Outcome::failure("Command " + excerpt(call.name) + " not found"));
      return;
    }
    if (entry->mode == Mode::Async) {
      // Decoding and the work both happen inside the task.
      auto moved = std::make_shared<CommandCall>(std::move(call));
      Runtime::get().spawn_blocking([entry, moved] { run_command(*entry, *moved); });
      return;
    }
    run_command(*entry, call);
  });
}

}  // namespace vantorell::shell
