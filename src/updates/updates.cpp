#include "updates/updates.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "lib/config.h"
#include "lib/flavour.h"
#include "platform/known_folders.h"
#include "platform/opener.h"
#include "shell/app.h"
#include "updates/fetch.h"
#include "updates/minisign.h"

namespace vantorell::updates {

namespace fs = std::filesystem;
using commands::Args;
using commands::Context;
using commands::Outcome;

namespace {

constexpr auto kManifestTimeout = std::chrono::seconds(15);
constexpr auto kProbeTimeout = std::chrono::seconds(4);
constexpr auto kDownloadTimeout = std::chrono::seconds(180);

std::string running_version(const shell::App& app) { return app.config().version; }

std::string public_key() { return std::string(endpoint("VANTORELL_UPDATER_PUBKEY", kUpdaterPubkey)); }

fs::path previous_of(const fs::path& program) { return program.string() + ".previous"; }

// Sends one progress message; a page that has gone away is no reason to stop.
void send(shell::App& app, const std::string& channel, const Json& message) {
  try {
    app.emit("__channel__:" + channel, message);
  } catch (const std::exception&) {
  }
}

Json phase(const char* name) { return Json{{"phase", name}}; }

std::string channel_id(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_object() && v.contains("id")) return v["id"].is_string() ? v["id"].get<std::string>() : v["id"].dump();
  return v.dump();
}

}  // namespace

ManifestOrError fetch_manifest() {
  FetchRequest req;
  req.url = manifest_url();
  req.headers = {"Cache-Control: no-cache"};
  req.timeout = kManifestTimeout;
  FetchResult res = fetch(req);
  if (!res.responded) return {{}, "offline"};
  if (res.status < 200 || res.status > 299) return {{}, "update server answered " + status_line(res.status)};
  if (!res.error.empty()) return {{}, res.error};
  try {
    return {parse_manifest(res.body), {}};
  } catch (const std::exception& e) {
    return {{}, e.what()};
  }
}

Outcome update_check(Context& ctx, const Args&) {
  auto m = fetch_manifest();
  if (!m.error.empty()) return Outcome::failure(m.error);
  auto v = validate_release(running_version(ctx.app), m.manifest);
  if (auto* err = std::get_if<std::string>(&v)) return Outcome::failure(*err);
  return Outcome::success(update_info_json(std::get<std::optional<UpdateInfo>>(v)));
}

Outcome update_open(Context&, const Args& args) {
  const std::string url = args.text(0);
  if (!is_update_link(url)) return Outcome::failure("not an update link");
  if (auto err = platform::open_url(url)) return Outcome::failure(*err);
  return Outcome::success(nullptr);
}

Outcome internet_reachable(Context&, const Args&) {
  FetchRequest req;
  req.url = manifest_url();
  req.head = true;
  req.timeout = kProbeTimeout;
  return Outcome::success(fetch(req).responded);
}

void replace_program(const fs::path& program, const std::string& bytes) {
  const fs::path dir = program.parent_path();
  std::string temp = (dir / ("." + program.filename().string() + ".update-XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) throw fs::filesystem_error("write the new program", temp, std::error_code(errno, std::generic_category()));
  auto fail = [&](const char* what) {
    const int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    throw fs::filesystem_error(what, temp, std::error_code(err, std::generic_category()));
  };
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("write the new program");
    }
    done += static_cast<size_t>(n);
  }
  if (::fchmod(fd, 0755) != 0) fail("make the new program executable");
  // On disk before the rename, so a crash cannot leave an empty program.
  if (::fsync(fd) != 0) fail("flush the new program");
  ::close(fd);
  // The previous program stays reachable until the new one has started.
  const fs::path previous = previous_of(program);
  ::unlink(previous.c_str());
  if (::link(program.c_str(), previous.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    throw fs::filesystem_error("keep the previous program", previous, std::error_code(err, std::generic_category()));
  }
  if (::rename(temp.c_str(), program.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    ::unlink(previous.c_str());
    throw fs::filesystem_error("replace the program", program, std::error_code(err, std::generic_category()));
  }
  if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

void forget_previous_program() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) fs::remove(previous_of(self), ec);
}

Outcome update_install(Context& ctx, const Args& args) {
  static std::mutex update_lock;
  std::unique_lock hold(update_lock, std::try_to_lock);
  if (!hold.owns_lock()) return Outcome::failure("update already in progress");
  const std::string version = args.text(0);
  const std::string channel = channel_id(args.json(1));

  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return Outcome::failure(platform::os_error_text(ec));

  // The manifest is read again right before anything is downloaded, so the
  // page can never make the core install what the site no longer offers.
  auto m = fetch_manifest();
  if (!m.error.empty()) return Outcome::failure(m.error);
  auto v = validate_release(running_version(ctx.app), m.manifest);
  if (auto* err = std::get_if<std::string>(&v)) return Outcome::failure(*err);
  const auto& info = std::get<std::optional<UpdateInfo>>(v);
  if (!info || !info->install_in_app || info->latest != version) return Outcome::failure("the available update changed");
  const UpdatePackage& package = *m.manifest.mine->updater;
  const auto wanted = parse_version(version);
  const auto running = parse_version(running_version(ctx.app));
  if (!wanted || !running || !(*wanted > *running)) return Outcome::failure("update is no longer newer");

  send(ctx.app, channel, Json{{"phase", "downloading"}, {"percent", nullptr}});
  std::string bytes;
  uint64_t received = 0;
  std::optional<int> last_sent;  // null was sent first
  FetchRequest req;
  req.url = package.url;
  req.headers = {"Accept: application/octet-stream"};
  req.timeout = kDownloadTimeout;
  req.follow_redirects = false;
  req.on_piece = [&](std::string_view piece, std::optional<uint64_t> total) {
    bytes.append(piece);
    received += piece.size();
    std::optional<int> percent;
    if (total && *total != 0 && received <= *total)
      percent = static_cast<int>(static_cast<unsigned __int128>(received) * 100 / *total);
    if (percent != last_sent) {
      send(ctx.app, channel, Json{{"phase", "downloading"}, {"percent", percent ? Json(*percent) : Json(nullptr)}});
      last_sent = percent;
    }
  };
  FetchResult res = fetch(req);
  if (!res.error.empty() && res.responded && (res.status < 200 || res.status > 299))
    return Outcome::failure("download failed: the server answered " + status_line(res.status));
  if (!res.error.empty()) return Outcome::failure("download failed: " + res.error);
  if (res.status < 200 || res.status > 299)
    return Outcome::failure("download failed: the server answered " + status_line(res.status));

  send(ctx.app, channel, phase("verifying"));
  if (auto err = verify_minisign(public_key(), package.signature, bytes, version)) return Outcome::failure(*err);
  send(ctx.app, channel, phase("installing"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  try {
    replace_program(program, bytes);
  } catch (const fs::filesystem_error& e) {
    return Outcome::failure("could not install the update: " + platform::os_error_text(e.code()));
  }
  ctx.app.restart(program);
}

}  // namespace vantorell::updates
