#include "updates/updates.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <thread>

#include "platform/http_client.h"
#include "platform/known_folders.h"
#include "platform/opener.h"
#include "shell/app.h"
#include "shell/config.h"
#include "shell/flavour.h"
#include "updates/minisign.h"
#include "updates/status_line.h"

namespace vantorell::updates {

namespace fs = std::filesystem;
namespace http = platform::http;
using shell::Args;
using shell::Context;
using shell::Outcome;

namespace {

constexpr auto kManifestTimeout = std::chrono::seconds(15);
constexpr auto kProbeTimeout = std::chrono::seconds(4);
constexpr auto kDownloadTimeout = std::chrono::seconds(180);
// The manifest is a few hundred bytes per platform.
constexpr uint64_t kMaxManifestBytes = uint64_t{256} << 10;
// A package is refused when it declares more, and read no further when it
// arrives without a length; the program is a few tens of MiB.
constexpr uint64_t kMaxPackageBytes = uint64_t{512} << 20;

std::string running_version(const shell::App& app) { return app.config().version; }

std::string public_key() { return std::string(shell::endpoint("VANTORELL_UPDATER_PUBKEY", shell::kUpdaterPubkey)); }

fs::path previous_of(const fs::path& program) { return program.string() + ".previous"; }

// The new program is written beside the old one as ".<name>.update-XXXXXX"
// (mkstemp's six characters), so the rename that installs it stays on one
// file system.
std::string partial_prefix(const fs::path& program) { return "." + program.filename().string() + ".update-"; }

bool is_partial_copy(const std::string& name, const std::string& prefix) {
  if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
  return std::all_of(name.begin() + prefix.size(), name.end(), [](char c) { return std::isalnum(uint8_t(c)); });
}

// A partial copy that no running install holds (each holds a lock on its
// own): a process killed while writing it left it behind. Links are never
// ours, so a link of the same name stays, and what it points to is untouched.
void remove_if_left_behind(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(file.c_str());
  ::close(fd);
}

// Sends one progress message; a page that has gone away is no reason to stop.
void send(shell::App& app, const std::string& channel, const Json& message) {
  try {
    app.emit("__channel__:" + channel, message);
  } catch (const std::exception&) {
  }
}

// A request a restart of the program stopped: it answers as cancelled, not
// as the failure the stop made of it.
bool stopped_by_restart(const http::Reply& res) {
  return res.error && res.error->kind == http::Error::Kind::Cancelled && shell::restart_under_way();
}

Json phase(const char* name) { return Json{{"phase", name}}; }

std::string channel_id(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_object() && v.contains("id")) return v["id"].is_string() ? v["id"].get<std::string>() : v["id"].dump();
  return v.dump();
}

}  // namespace

ManifestOrError fetch_manifest() {
  http::Request req;
  req.url = manifest_url();
  req.headers = {"Cache-Control: no-cache"};
  req.timeout = kManifestTimeout;
  req.max_body = kMaxManifestBytes;
  req.redirects = http::Redirects::ToHttpsOnly;
  req.cancelled = shell::restart_under_way;
  http::Reply res = http::send(req);
  if (stopped_by_restart(res)) return {{}, shell::kCancelledByRestart};
  if (!res.responded()) return {{}, "offline"};
  if (res.status < 200 || res.status > 299) return {{}, "update server answered " + status_line(res.status)};
  if (res.error) return {{}, res.error->text};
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
  http::Request req;
  req.method = http::Method::Head;
  req.url = manifest_url();
  req.timeout = kProbeTimeout;
  req.redirects = http::Redirects::ToHttpsOnly;
  req.cancelled = shell::restart_under_way;
  return Outcome::success(http::send(req).responded());
}

void replace_program(const fs::path& program, const std::string& bytes) {
  const fs::path dir = program.parent_path();
  std::string temp = (dir / (partial_prefix(program) + "XXXXXX")).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) throw fs::filesystem_error("write the new program", temp, std::error_code(errno, std::generic_category()));
  // Held until the copy has its final name: a start of the program meanwhile
  // must not take it for one left behind.
  ::flock(fd, LOCK_EX);
  auto fail = [&](const char* what, const fs::path& where, int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw fs::filesystem_error(what, where, std::error_code(err, std::generic_category()));
  };
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("write the new program", temp, errno);
    }
    done += static_cast<size_t>(n);
  }
  if (::fchmod(fd, 0755) != 0) fail("make the new program executable", temp, errno);
  // On disk before the rename, so a crash cannot leave an empty program.
  if (::fsync(fd) != 0) fail("flush the new program", temp, errno);
  // The previous program stays reachable until the new one has started.
  const fs::path previous = previous_of(program);
  ::unlink(previous.c_str());
  if (::link(program.c_str(), previous.c_str()) != 0) fail("keep the previous program", previous, errno);
  if (::rename(temp.c_str(), program.c_str()) != 0) {
    const int err = errno;
    ::unlink(previous.c_str());
    fail("replace the program", program, err);
  }
  // Closed before anything starts the new program: a file still open for
  // writing cannot be run.
  ::close(fd);
  if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

void clear_install_leftovers() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return;
  fs::remove(previous_of(self), ec);
  const std::string prefix = partial_prefix(self);
  std::vector<fs::path> partial;
  for (fs::directory_iterator it(self.parent_path(), ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    if (is_partial_copy(it->path().filename().string(), prefix)) partial.push_back(it->path());
  for (const auto& file : partial) remove_if_left_behind(file);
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
  http::Request req;
  req.url = package.url;
  req.headers = {"Accept: application/octet-stream"};
  req.timeout = kDownloadTimeout;
  req.max_body = kMaxPackageBytes;
  req.redirects = http::Redirects::Never;
  req.on_chunk = [&](const http::Chunk& piece) {
    bytes.append(piece.data);
    received += piece.data.size();
    const std::optional<uint64_t>& total = piece.declared_length;
    std::optional<int> percent;
    if (total && *total != 0 && received <= *total)
      percent = static_cast<int>(static_cast<unsigned __int128>(received) * 100 / *total);
    if (percent != last_sent) {
      send(ctx.app, channel, Json{{"phase", "downloading"}, {"percent", percent ? Json(*percent) : Json(nullptr)}});
      last_sent = percent;
    }
    return true;
  };
  req.cancelled = shell::restart_under_way;
  http::Reply res = http::send(req);
  if (stopped_by_restart(res)) return Outcome::failure(std::string("download failed: ") + shell::kCancelledByRestart);
  if (res.error && res.responded() && (res.status < 200 || res.status > 299))
    return Outcome::failure("download failed: the server answered " + status_line(res.status));
  if (res.error) return Outcome::failure("download failed: " + res.error->text);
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
