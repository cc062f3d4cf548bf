// The desktop window: GTK 3 with a WebKitGTK view that loads the interface
// from our own URI scheme. Page, IPC, screenshots and events share that one
// origin, so the page's policy needs nothing beyond 'self'.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <charconv>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "shell/config.h"
#include "shell/flavour.h"
#include "shell/hosts.h"
#include "shell/router.h"
#include "shell/runtime.h"
#include "shell/start_appearance.h"

namespace vantorell::shell {
namespace {

constexpr const char* kScheme = "vantorell";
constexpr const char* kOrigin = "vantorell://localhost";
// Call bodies up to this size are parsed on the UI thread; larger ones on
// the blocking pool.
constexpr size_t kInlineBodyBytes = 64 * 1024;

class GtkHost final : public Host {
 public:
  explicit GtkHost(App& app)
      : app_(app), router_(app, kOrigin, random_invoke_key(), ZoomBy::webview), ui_thread_(std::this_thread::get_id()) {}

  void post_ui(std::function<void()> fn) override {
    auto* boxed = new std::function<void()>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  // Events and replies reach the page by different roads (a script run in
  // the page, a scheme answer), so each event is numbered and each reply
  // carries the count, as in browser mode. Numbers count from the document
  // now shown: a reload starts again at 1. Numbering and queueing happen
  // under one lock so the page gets the events in number order.
  void deliver_event(const std::string& event, const Json& payload) override {
    Json msg = Json::object();
    msg["event"] = event;
    msg["payload"] = payload;
    // Text that is not UTF-8 (a file name, a reply of a provider) goes out
    // with replacement characters rather than not at all.
    std::string text = msg.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::lock_guard lock(events_mu_);
    const uint64_t n = ++events_sent_;
    post_ui([this, text = std::move(text), n] {
      if (!view_) return;
      uint64_t number;
      {
        std::lock_guard lock(events_mu_);
        if (n <= document_base_) number = 0;  // queued for the document before
        else number = n - document_base_;
      }
      // Before the interface listens, the page keeps only the number, so its
      // first reply does not wait for events it will never see.
      std::string script = "window.__vantorellEvent ? window.__vantorellEvent(" + text + ", " +
                           std::to_string(number) + ") : (window.__vantorellSeen = " + std::to_string(number) + ");";
      webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
  }

  uint64_t events_sent() const override {
    std::lock_guard lock(events_mu_);
    return events_sent_ - document_base_;
  }

  bool on_ui_thread() const override { return std::this_thread::get_id() == ui_thread_; }

  bool run_ui_until(const std::function<bool()>& done, std::chrono::milliseconds tick) override {
    const guint ticks = g_timeout_add(static_cast<guint>(tick.count()), [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done()) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(ticks);
    // A call's answer is handed to the page here: what was posted before the
    // last call ended goes out before the restart goes on.
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    return true;
  }

  std::optional<std::string> set_zoom(double factor) override {
    if (!view_) return "no webview";
    webkit_web_view_set_zoom_level(view_, factor);
    return std::nullopt;
  }

  void shutdown() override {
    GtkWindow* window = std::exchange(window_, nullptr);
    view_ = nullptr;
    if (window) gtk_widget_destroy(GTK_WIDGET(window));
  }

  int run(const HostOptions& options) {
    const Config& cfg = app_.config();
    WebKitWebContext* context = webkit_web_context_new();
    const bool automation = options.automation && kFlavour.name == "test";
    if (automation) {
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(context, "automation-started", G_CALLBACK(&GtkHost::on_automation_started), this);
    }
    webkit_web_context_register_uri_scheme(context, kScheme, &GtkHost::on_scheme, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, cfg.window.title.c_str());
    gtk_window_set_default_size(window_, cfg.window.width, cfg.window.height);
    GdkGeometry hints{};
    hints.min_width = cfg.window.min_width;
    hints.min_height = cfg.window.min_height;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(window_, cfg.window.resizable);
    if (cfg.icon) set_icon(*cfg.icon);
    g_signal_connect(window_, "destroy", G_CALLBACK(&GtkHost::on_destroy), this);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation",
                                         automation ? TRUE : FALSE, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    // The inspector is for whoever builds the program, not for traders.
    webkit_settings_set_enable_developer_extras(settings, kFlavour.name != "production");
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkHost::on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                       return nullptr;  // no new windows
                     }),
                     nullptr);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(&GtkHost::on_script_dialog), nullptr);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkHost::on_load_changed), this);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

    // The window and the view paint the journal's background from their
    // first frame, so a dark journal never flashes the toolkit's light one
    // while the page loads.
    std::optional<StartAppearance> look = app_.start_appearance();
    if (look && !look->theme.empty()) paint_background(look->theme == "dark" ? kDarkBackground : kLightBackground);
    gtk_widget_show_all(GTK_WIDGET(window_));

    // The window exists; setup runs to its end before the page is loaded.
    if (options.setup) options.setup(app_);
    // The page's first frame comes at the trader's zoom; the theme rides on
    // the entry page itself. Read again: setup may have switched journals.
    look = app_.start_appearance();
    double factor = 0;
    if (look && std::from_chars(look->zoom.data(), look->zoom.data() + look->zoom.size(), factor).ec == std::errc())
      webkit_web_view_set_zoom_level(view_, factor);
    std::string url = std::string(kOrigin) + "/" + cfg.window.page + "?key=" + router_.key();
    webkit_web_view_load_uri(view_, url.c_str());
    gtk_main();
    app_.run_exit_steps();
    return 0;
  }

 private:
  // Until the view's first frame the window's own background shows.
  void paint_background(const char* color) {
    GdkRGBA background{};
    gdk_rgba_parse(&background, color);
    webkit_web_view_set_background_color(view_, &background);
    GtkCssProvider* css = gtk_css_provider_new();
    const std::string rule = std::string("window { background-color: ") + color + "; }";
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
  }

  void set_icon(const platform::Icon& icon) {
    auto* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pix = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
    gtk_window_set_icon(window_, pix);
    g_object_unref(pix);
    g_bytes_unref(bytes);
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      auto* nav = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(nav));
      // The view never leaves the program's own pages.
      if (!uri || !g_str_has_prefix(uri, "vantorell://localhost/")) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    return FALSE;
  }

  // A WebDriver service asks for a session: it drives the program's own
  // window, never a second one.
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer user) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "vantorell");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                       return static_cast<GtkHost*>(self)->view_;
                     }),
                     user);
  }

  // The trader closed the window (shutdown() lets go of it first). While a
  // restart waits for the calls under way it runs the main loop itself, so
  // leaving the loop would not end the program: the restart is told to end
  // it instead of opening a new window.
  static void on_destroy(GtkWidget*, gpointer user) {
    auto* self = static_cast<GtkHost*>(user);
    if (!self->window_) return;
    self->window_ = nullptr;
    self->view_ = nullptr;
    if (self->app_.restarting()) self->app_.end_instead_of_restart();
    gtk_main_quit();
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer user) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* self = static_cast<GtkHost*>(user);
    std::lock_guard lock(self->events_mu_);
    self->document_base_ = self->events_sent_;
  }

  // alert and confirm show nothing; confirm answers false.
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
    if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
    return TRUE;
  }

  static void on_scheme(WebKitURISchemeRequest* request, gpointer user) {
    auto* self = static_cast<GtkHost*>(user);
    HttpRequest req;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    req.method = method ? method : "GET";
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    std::string rest = uri.substr(std::string(kOrigin).size());
    auto q = rest.find('?');
    req.path = rest.substr(0, q);
    if (req.path.empty()) req.path = "/";
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
      SoupMessageHeadersIter it;
      soup_message_headers_iter_init(&it, headers);
      const char *name, *value;
      while (soup_message_headers_iter_next(&it, &name, &value)) {
        std::string lower = name;
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        req.headers[lower] = value;
      }
    }
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
    req.local_page = page && g_str_has_prefix(page, "vantorell://localhost/");

    // Judged on the head alone, before a byte of the body is taken in.
    size_t max_body = 0;
    if (req.path.starts_with("/ipc/")) {
      auto key = req.headers.find("x-invoke-key");
      const IpcAdmission call =
          self->router_.admit_ipc(req.path, key == req.headers.end() ? nullptr : &key->second, req.local_page);
      g_object_ref(request);
      // Finished from the main loop, never inside this handler: a request
      // finished here is never settled for the page.
      if (call.kind != IpcAdmission::Kind::Read) {
        HttpResponse answer = Router::restarting_response();
        // Nothing to learn from, but finished: a request left open would be
        // kept by the engine for as long as the page lives.
        answer.drop = call.kind == IpcAdmission::Kind::Drop;
        return self->post_ui([request, answer]() mutable { finish(request, std::move(answer)); });
      }
      max_body = call.max_body;
    } else {
      g_object_ref(request);
    }
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    if (!body) return self->route(request, std::move(req));
    (new BodyRead{self, request, body, std::move(req), max_body})->next();
  }

  // A request's body, read without blocking the UI thread, a piece at a
  // time and no further than its command takes.
  struct BodyRead {
    GtkHost* host;
    WebKitURISchemeRequest* request;
    GInputStream* stream;  // owned
    HttpRequest req;
    size_t max_body;

    void next() {
      g_input_stream_read_bytes_async(stream, 64 * 1024, G_PRIORITY_DEFAULT, nullptr, &BodyRead::on_read, this);
    }

    static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
      std::unique_ptr<BodyRead> self(static_cast<BodyRead*>(data));
      GError* error = nullptr;
      GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
      g_object_unref(self->stream);
      self->stream = nullptr;
      if (!bytes) {
        std::string text = std::string("could not read the request: ") + (error ? error->message : "");
        if (error) g_error_free(error);
        return finish(self->request, plain(400, text));
      }
      gsize n = 0;
      const auto* piece = static_cast<const char*>(g_bytes_get_data(bytes, &n));
      if (n == 0) {
        g_bytes_unref(bytes);
        return self->host->route(self->request, std::move(self->req));
      }
      if (n > self->max_body - std::min(self->max_body, self->req.body.size())) {
        g_bytes_unref(bytes);
        return finish(self->request, plain(413, "request body too large"));
      }
      self->req.body.append(piece, n);
      g_bytes_unref(bytes);
      self->stream = G_INPUT_STREAM(g_object_ref(source));
      self.release()->next();
    }
  };

  static HttpResponse plain(int status, std::string text) {
    HttpResponse r;
    r.status = status;
    r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    r.body = std::move(text);
    return r;
  }

  // As browser mode does: a call's small body is read here, a large one (and
  // what it asks for) on the blocking pool, so the window never waits on it.
  void route(WebKitURISchemeRequest* request, HttpRequest req) {
    const bool inline_body = req.body.size() <= kInlineBodyBytes;
    auto work = [this, request, req = std::move(req)]() mutable {
      router_.handle(std::move(req), [this, request](HttpResponse resp) {
        post_ui([request, resp = std::move(resp)]() mutable { finish(request, std::move(resp)); });
      });
    };
    if (inline_body) work();
    else Runtime::get().spawn_blocking(std::move(work));
  }

  static void finish(WebKitURISchemeRequest* request, HttpResponse resp) {
    if (resp.drop) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "refused");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      g_object_unref(request);
      return;
    }
    const gsize size = resp.body.size();
    GInputStream* stream =
        g_memory_input_stream_new_from_data(g_memdup2(resp.body.data(), size), static_cast<gssize>(size), g_free);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, resp.status, nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    const char* type = nullptr;
    for (auto& [k, v] : resp.headers) {
      soup_message_headers_append(headers, k.c_str(), v.c_str());
      if (k == "Content-Type") type = v.c_str();
    }
    // As the browser-mode host does: every answer's type is final, so an
    // image of the screenshots folder is never read as a page or a script.
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    // The header list replaces whatever the answer held, the type with it;
    // under nosniff a style sheet without its type is refused outright, so
    // the type is set after the list and is in the list as well.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    if (type) webkit_uri_scheme_response_set_content_type(response, type);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_object_unref(request);
  }

  // The entry page's own background in each theme (the design tokens'
  // --bg-app).
  static constexpr const char* kLightBackground = "#ffffff";
  static constexpr const char* kDarkBackground = "#0b0e14";

  App& app_;
  Router router_;
  const std::thread::id ui_thread_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  mutable std::mutex events_mu_;
  uint64_t events_sent_ = 0;
  uint64_t document_base_ = 0;
};

}  // namespace

int run_gtk_host(App& app, const HostOptions& options) {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << "Failed to setup app: no display" << std::endl;
    return 1;
  }
  GtkHost host(app);
  app.set_host(&host);
  int rc = host.run(options);
  app.set_host(nullptr);
  return rc;
}

}  // namespace vantorell::shell
