// Browser mode: the router on a loopback HTTP server, for headless machines
// and for end-to-end tests in a real browser.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <iostream>
#include <list>
#include <mutex>
#include <thread>

#include "platform/percent.h"
#include "shell/hosts.h"
#include "shell/loopback_server.h"
#include "shell/router.h"
#include "shell/runtime.h"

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

  // From a step of this thread: runs the steps queued after it until done()
  // holds. A post wakes it to look again, and so does every tick.
  void run_until(const std::function<bool()>& done, std::chrono::milliseconds tick) {
    while (!done()) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mu_);
        if (!cv_.wait_for(lock, tick, [&] { return !queue_.empty() && queue_.front(); })) continue;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      run(fn);
    }
  }

  bool is_current() const { return std::this_thread::get_id() == thread_.get_id(); }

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
      run(fn);
    }
  }

  static void run(const std::function<void()>& fn) {
    // One failing step must not take the thread, and every later call,
    // with it.
    try {
      fn();
    } catch (const std::exception& e) {
      std::cerr << "ui thread: " << e.what() << std::endl;
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::thread thread_;
};

// The page's event streams. Each event gets the next number, written as the
// stream's event id; numbering and hand-over to every stream happen under one
// lock, so each stream carries the events in number order.
class EventHub {
 public:
  void add(std::shared_ptr<http::Exchange> stream) {
    std::lock_guard lock(mu_);
    // A stream starts with its own ready message, whose id is the number of
    // the last event sent before it: the events it will never see.
    stream->push(message(seq_, "__ready__", nullptr));
    streams_.push_back(std::move(stream));
  }
  void remove(const http::Exchange* stream) {
    std::lock_guard lock(mu_);
    streams_.remove_if([&](const auto& s) { return s.get() == stream; });
  }
  void send(const std::string& event, const Json& payload) {
    std::lock_guard lock(mu_);
    std::string line = message(++seq_, event, payload);
    streams_.remove_if([&](const auto& s) { return !s->push(line); });
  }
  uint64_t sent() const {
    std::lock_guard lock(mu_);
    return seq_;
  }

 private:
  static std::string message(uint64_t id, const std::string& event, const Json& payload) {
    Json msg = Json::object();
    msg["event"] = event;
    msg["payload"] = payload;
    return "id: " + std::to_string(id) + "\ndata: " + msg.dump(-1, ' ', false, Json::error_handler_t::replace) +
           "\n\n";
  }

  mutable std::mutex mu_;
  uint64_t seq_ = 0;
  std::list<std::shared_ptr<http::Exchange>> streams_;
};

// How far past the default port browser mode looks for a free one.
constexpr int kPortsToTry = 100;

// Call bodies up to this size are parsed on the I/O thread; larger ones, and
// every asset or file answer, are made on the blocking pool.
constexpr size_t kInlineBodyBytes = 64 * 1024;

class LoopbackHost final : public Host {
 public:
  explicit LoopbackHost(App& app)
      : app_(app),
        server_([this](std::shared_ptr<http::Exchange> ex) { serve(std::move(ex)); },
                [this](const http::Request& head) { return admit(head); },
                http::Limits{.max_body = 0, .body_budget = kBodyBudgetBytes}) {}

  void post_ui(std::function<void()> fn) override { ui_.post(std::move(fn)); }
  bool run_ui_until(const std::function<bool()>& done, std::chrono::milliseconds tick) override {
    ui_.run_until(done, tick);
    return true;
  }
  // A restart asked from a worker (an update's install) hands itself over
  // to this thread, where the calls it waits for run one at a time.
  bool on_ui_thread() const override { return ui_.is_current(); }
  void stop_taking_calls() override { server_.stop_accepting(); }

  void deliver_event(const std::string& event, const Json& payload) override { events_.send(event, payload); }
  uint64_t events_sent() const override { return events_.sent(); }

  std::optional<std::string> set_zoom(double) override {
    // The browser owns its zoom; the interface applies the factor itself.
    return std::nullopt;
  }

  void shutdown() override {
    restarting_ = true;
    server_.stop(/*restarting=*/true);
  }

  Handover handover() override {
    // A copy of the listening socket that outlives the server's own: requests
    // that arrive during the restart wait in its queue for the new process.
    int fd = server_.listener() < 0 ? -1 : ::fcntl(server_.listener(), F_DUPFD_CLOEXEC, 10);
    if (fd < 0) return {};
    return {fd, std::string(kHandoverEnv) + "=3 " + router_->key()};
  }

  int run(std::optional<int> port, const HostOptions& options) {
    // Read before setup, and gone from the environment before anything
    // started from here could inherit it.
    std::optional<Taken> taken = take_handover();
    // Setup runs on the UI thread before the socket is bound: no page request
    // or command is served until it has returned.
    std::promise<void> ready;
    ui_.post([&] {
      if (options.setup) options.setup(app_);
      ready.set_value();
    });
    ready.get_future().get();

    int bound = taken ? server_.adopt(taken->fd) : -1;
    if (bound <= 0) taken.reset(), bound = listen(port);
    if (bound <= 0) {
      std::cerr << "could not listen on 127.0.0.1:" << port.value_or(kDefaultPort) << std::endl;
      return 1;
    }
    port_ = bound;
    router_ = std::make_unique<Router>(app_, "http://127.0.0.1:" + std::to_string(port_),
                                       taken ? taken->key : random_invoke_key());
    std::cout << "listening on http://127.0.0.1:" << port_ << "/?key=" << router_->key() << std::endl;
    server_.run();
    // Stopped for a restart: the restarting thread starts the new program
    // and ends the process; leaving here would end it first.
    while (restarting_) pause();
    app_.run_exit_steps();
    return 0;
  }

 private:
  // The port asked for, or else the default one or, when another program
  // holds it, the next free one after it.
  int listen(std::optional<int> port) {
    if (port) return server_.bind(*port);
    for (int p = kDefaultPort; p < kDefaultPort + kPortsToTry; ++p)
      if (int bound = server_.bind(p); bound > 0) return bound;
    return -1;
  }

  // What the process this one restarted from handed over: its listening
  // socket and invoke key, so the page it served keeps working.
  struct Taken {
    int fd;
    std::string key;
  };
  static std::optional<Taken> take_handover() {
    const char* v = std::getenv(kHandoverEnv);
    if (!v) return std::nullopt;
    std::string value = v;
    ::unsetenv(kHandoverEnv);
    auto space = value.find(' ');
    std::string key = space == std::string::npos ? "" : value.substr(space + 1);
    if (value.substr(0, space) != "3" || !is_invoke_key(key)) {
      std::cerr << "ignoring a malformed " << kHandoverEnv << std::endl;
      return std::nullopt;
    }
    // Not passed on to programs this one starts.
    ::fcntl(3, F_SETFD, FD_CLOEXEC);
    return Taken{3, std::move(key)};
  }

  bool host_ok(const http::Request& req) const {
    const std::string* host = req.header("host");
    std::string p = ":" + std::to_string(port_);
    return host && (*host == "127.0.0.1" + p || *host == "localhost" + p);
  }

  // A page of another origin (or another site, as the browser tells us).
  bool foreign_origin(const http::Request& req) const {
    std::string p = ":" + std::to_string(port_);
    if (const std::string* o = req.header("origin"); o && *o != "http://127.0.0.1" + p && *o != "http://localhost" + p)
      return true;
    const std::string* site = req.header("sec-fetch-site");
    return site && (*site == "cross-site" || *site == "same-site");
  }

  static std::string query_param(std::string_view query, std::string_view name) {
    while (!query.empty()) {
      auto amp = query.find('&');
      std::string_view item = query.substr(0, amp);
      query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
      if (item.size() > name.size() && item.starts_with(name) && item[name.size()] == '=')
        return platform::percent::decode(item.substr(name.size() + 1));
    }
    return "";
  }

  static http::Response text_response(int status, const char* text) {
    http::Response r;
    r.status = status;
    r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    r.headers.emplace_back("X-Content-Type-Options", "nosniff");
    r.body = text;
    return r;
  }

  // On the I/O thread, with the request's head only: everything that can be
  // judged before a byte of its body is taken in. Only a call of the page
  // brings a body.
  http::HeadVerdict admit(const http::Request& head) {
    if (!host_ok(head)) return http::HeadVerdict::refuse(text_response(403, "forbidden host"));
    const bool ipc = head.path.starts_with("/ipc/");
    // During a restart the events come from the program that takes over:
    // closed unanswered, the browser asks that one instead. The page itself
    // is still served; one loaded now is told by its first call to the new
    // program that it belongs to the old one, and loads again.
    if (head.path == "/events" && app_.restarting()) return http::HeadVerdict::drop();
    if (!ipc && head.path != "/events" && foreign_origin(head))
      return http::HeadVerdict::refuse(text_response(403, "forbidden origin"));
    if (!ipc) return http::HeadVerdict::read(0);
    const IpcAdmission call = router_->admit_ipc(head.path, head.header("x-invoke-key"), !foreign_origin(head));
    switch (call.kind) {
      case IpcAdmission::Kind::Drop: return http::HeadVerdict::drop();
      case IpcAdmission::Kind::Restarting: return http::HeadVerdict::refuse(to_http(Router::restarting_response()));
      case IpcAdmission::Kind::Read: break;
    }
    return http::HeadVerdict::read(call.max_body);
  }

  static http::Response to_http(HttpResponse resp) {
    http::Response out;
    out.status = resp.status;
    out.headers = std::move(resp.headers);
    // Every answer carries nosniff once (the image route sets its own).
    if (std::none_of(out.headers.begin(), out.headers.end(),
                     [](const auto& h) { return h.first == "X-Content-Type-Options"; }))
      out.headers.emplace_back("X-Content-Type-Options", "nosniff");
    out.body = std::move(resp.body);
    return out;
  }

  // On the I/O thread: hand-overs only; the head has passed admit().
  void serve(std::shared_ptr<http::Exchange> ex) {
    const http::Request& req = ex->request();
    const bool foreign = foreign_origin(req);
    if (req.path == "/events") return open_events(std::move(ex), foreign);
    const bool ipc = req.path.starts_with("/ipc/");
    const bool on_io_thread = ipc && req.body.size() <= kInlineBodyBytes;

    auto work = [this, ex] {
      const http::Request& req = ex->request();
      HttpRequest r;
      r.method = req.method;
      r.path = req.path;
      // The last of a repeated header wins; an empty value is still a value.
      for (const auto& [k, v] : req.headers) r.headers[k] = v;
      r.body = ex->take_body();
      r.local_page = !foreign_origin(req);
      r.caller_gone = ex->caller_gone();
      router_->handle(std::move(r), [ex](HttpResponse resp) {
        if (resp.drop) return ex->drop();
        ex->respond(to_http(std::move(resp)));
      });
    };
    if (on_io_thread) work();
    else Runtime::get().spawn_blocking(std::move(work));
  }

  void open_events(std::shared_ptr<http::Exchange> ex, bool foreign) {
    if (foreign || !router_->key_matches(query_param(ex->request().query, "key"))) {
      std::cerr << "invoke key mismatch for the event stream" << std::endl;
      return ex->drop();
    }
    const http::Exchange* raw = ex.get();
    ex->open_stream(
        {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}},
        [this, raw] { events_.remove(raw); });
    events_.add(std::move(ex));
  }

  App& app_;
  UiThread ui_;
  EventHub events_;
  http::Server server_;
  std::unique_ptr<Router> router_;
  int port_ = 0;
  std::atomic<bool> restarting_{false};
};

}  // namespace

int run_loopback_host(App& app, std::optional<int> port, const HostOptions& options) {
  LoopbackHost host(app);
  app.set_host(&host);
  int rc = host.run(port, options);
  app.set_host(nullptr);
  return rc;
}

}  // namespace vantorell::shell
