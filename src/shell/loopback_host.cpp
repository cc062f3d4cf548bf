// Browser mode: the router on a loopback HTTP server, for headless machines
// and for end-to-end tests in a real browser.
#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <iostream>
#include <list>
#include <mutex>
#include <thread>

#include "shell/hosts.h"
#include "shell/router.h"

namespace vantorell::shell {
namespace {

// One FIFO queue served by one thread: the UI thread of browser mode.
class UiThread {
 public:
  UiThread() : thread_([this] { loop(); }) { pthread_setname_np(thread_.native_handle(), "ui"); }
  ~UiThread() {
    post({});
    thread_.join();
  }
  void post(std::function<void()> fn) {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(fn));
    cv_.notify_one();
  }

 private:
  void loop() {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return !queue_.empty(); });
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      if (!fn) return;
      fn();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::thread thread_;
};

struct Subscriber {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::string> pending;
  bool closed = false;
};

// Ends the connection of `req` without writing anything: the call with a
// wrong key gets no reply at all. The server keeps no handle to the socket we
// could use, so find it by its two addresses.
void drop_connection(const httplib::Request& req) {
  DIR* d = opendir("/proc/self/fd");
  if (!d) return;
  while (dirent* e = readdir(d)) {
    int fd = atoi(e->d_name);
    if (fd <= 2) continue;
    sockaddr_in local{}, peer{};
    socklen_t ll = sizeof local, pl = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0 || local.sin_family != AF_INET) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
    if (ntohs(local.sin_port) == req.local_port && ntohs(peer.sin_port) == req.remote_port) {
      shutdown(fd, SHUT_RDWR);
      break;
    }
  }
  closedir(d);
}

class LoopbackHost final : public Host {
 public:
  LoopbackHost(App& app) : app_(app) {}

  void post_ui(std::function<void()> fn) override { ui_.post(std::move(fn)); }

  void deliver_event(const std::string& event, const Json& payload) override {
    Json msg = Json::object();
    msg["event"] = event;
    msg["payload"] = payload;
    std::string line = "data: " + msg.dump() + "\n\n";
    std::lock_guard lock(subs_mu_);
    for (auto& s : subs_) {
      std::lock_guard l(s->mu);
      s->pending.push_back(line);
      s->cv.notify_one();
    }
  }

  std::optional<std::string> set_zoom(double) override {
    // The browser owns its zoom; the interface applies the factor itself.
    return std::nullopt;
  }

  void shutdown() override {
    {
      std::lock_guard lock(subs_mu_);
      for (auto& s : subs_) {
        std::lock_guard l(s->mu);
        s->closed = true;
        s->cv.notify_one();
      }
    }
    server_.stop();
  }

  int run(int port, const HostOptions& options) {
    // Setup runs on the UI thread before the socket is bound: no page request
    // or command is served until it has returned.
    std::promise<void> ready;
    ui_.post([&] {
      if (options.setup) options.setup(app_);
      ready.set_value();
    });
    ready.get_future().get();

    int bound = port == 0 ? server_.bind_to_any_port("127.0.0.1") : (server_.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) {
      std::cerr << "could not listen on 127.0.0.1:" << port << std::endl;
      return 1;
    }
    port_ = bound;
    router_ = std::make_unique<Router>(app_, "http://127.0.0.1:" + std::to_string(port_), random_invoke_key());
    install_routes();
    std::cout << "listening on http://127.0.0.1:" << port_ << "/?key=" << router_->key() << std::endl;
    server_.listen_after_bind();
    app_.run_exit_steps();
    return 0;
  }

 private:
  bool host_ok(const httplib::Request& req) const {
    std::string host = req.get_header_value("Host");
    std::string p = ":" + std::to_string(port_);
    return host == "127.0.0.1" + p || host == "localhost" + p;
  }

  // A page of another origin (or another site, as the browser tells us).
  bool foreign_origin(const httplib::Request& req) const {
    std::string p = ":" + std::to_string(port_);
    if (req.has_header("Origin")) {
      std::string o = req.get_header_value("Origin");
      if (o != "http://127.0.0.1" + p && o != "http://localhost" + p) return true;
    }
    std::string site = req.get_header_value("Sec-Fetch-Site");
    return site == "cross-site" || site == "same-site";
  }

  static HttpRequest convert(const httplib::Request& req) {
    HttpRequest r;
    r.method = req.method;
    r.path = req.path;
    for (const auto& [k, v] : req.headers) {
      std::string lower = k;
      for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      r.headers[lower] = v;
    }
    r.body = req.body;
    return r;
  }

  void install_routes() {
    server_.set_payload_max_length(1ull << 30);
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      if (!host_ok(req)) {
        res.status = 403;
        res.set_content("forbidden host", "text/plain");
        return;
      }
      const bool foreign = foreign_origin(req);
      if (req.path == "/events") {
        serve_events(req, res, foreign);
        return;
      }
      if (foreign && !req.path.starts_with("/ipc/")) {
        res.status = 403;
        res.set_content("forbidden origin", "text/plain");
        return;
      }
      HttpRequest r = convert(req);
      r.local_page = !foreign;
      std::promise<HttpResponse> done;
      auto fut = done.get_future();
      auto shared = std::make_shared<std::promise<HttpResponse>>(std::move(done));
      router_->handle(std::move(r), [shared](HttpResponse resp) { shared->set_value(std::move(resp)); });
      HttpResponse resp = fut.get();
      if (resp.drop) {
        drop_connection(req);
        return;
      }
      res.status = resp.status;
      std::string type = "application/octet-stream";
      for (auto& [k, v] : resp.headers) {
        if (k == "Content-Type") type = v;
        else res.set_header(k.c_str(), v);
      }
      res.set_header("X-Content-Type-Options", "nosniff");
      res.set_content(std::move(resp.body), type.c_str());
    };
    server_.Get(".*", handler);
    server_.Post(".*", handler);
  }

  void serve_events(const httplib::Request& req, httplib::Response& res, bool foreign) {
    if (foreign || !router_->key_matches(req.get_param_value("key"))) {
      std::cerr << "invoke key mismatch for the event stream" << std::endl;
      drop_connection(req);
      return;
    }
    auto sub = std::make_shared<Subscriber>();
    {
      std::lock_guard lock(subs_mu_);
      subs_.push_back(sub);
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [sub](size_t, httplib::DataSink& sink) {
          std::unique_lock lock(sub->mu);
          sub->cv.wait_for(lock, std::chrono::seconds(15), [&] { return sub->closed || !sub->pending.empty(); });
          if (sub->closed) return false;
          if (sub->pending.empty()) {
            static const char ping[] = ": ping\n\n";
            return sink.write(ping, sizeof ping - 1);
          }
          while (!sub->pending.empty()) {
            std::string line = std::move(sub->pending.front());
            sub->pending.pop_front();
            if (!sink.write(line.data(), line.size())) return false;
          }
          return true;
        },
        [this, sub](bool) {
          std::lock_guard lock(subs_mu_);
          subs_.remove(sub);
        });
    // Tell the page the stream is live, so it can send calls that emit.
    deliver_event("__ready__", nullptr);
  }

  App& app_;
  UiThread ui_;
  httplib::Server server_;
  std::unique_ptr<Router> router_;
  int port_ = 0;
  std::mutex subs_mu_;
  std::list<std::shared_ptr<Subscriber>> subs_;
};

}  // namespace

int run_loopback_host(App& app, int port, const HostOptions& options) {
  LoopbackHost host(app);
  app.set_host(&host);
  int rc = host.run(port, options);
  app.set_host(nullptr);
  return rc;
}

}  // namespace vantorell::shell
