// The desktop window: GTK 3 with a WebKitGTK view that loads the interface
// from our own URI scheme. Page, IPC, screenshots and events share that one
// origin, so the page's policy needs nothing beyond 'self'.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <charconv>
#include <iostream>
#include <memory>

#include "db/database.h"
#include "lib/config.h"
#include "shell/hosts.h"
#include "shell/router.h"

namespace vantorell::shell {
namespace {

constexpr const char* kScheme = "vantorell";
constexpr const char* kOrigin = "vantorell://localhost";

class GtkHost final : public Host {
 public:
  explicit GtkHost(App& app) : app_(app), router_(app, kOrigin, random_invoke_key(), ZoomBy::webview) {}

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

  void deliver_event(const std::string& event, const Json& payload) override {
    Json msg = Json::object();
    msg["event"] = event;
    msg["payload"] = payload;
    std::string script = "window.__vantorellEvent && window.__vantorellEvent(" + msg.dump() + ");";
    post_ui([this, script] {
      if (view_)
        webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
  }

  std::optional<std::string> set_zoom(double factor) override {
    if (!view_) return "no webview";
    webkit_web_view_set_zoom_level(view_, factor);
    return std::nullopt;
  }

  void shutdown() override {
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
    window_ = nullptr;
    view_ = nullptr;
  }

  int run(const HostOptions& options) {
    const Config& cfg = app_.config();
    WebKitWebContext* context = webkit_web_context_new();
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
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkHost::on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                       return nullptr;  // no new windows
                     }),
                     nullptr);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(&GtkHost::on_script_dialog), nullptr);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(GTK_WIDGET(window_));

    // The window exists; setup runs to its end before the page is loaded.
    if (options.setup) options.setup(app_);
    // The page's first frame comes at the trader's zoom; the theme rides on
    // the entry page itself.
    if (auto data = app_.app_data_dir()) {
      double factor = 0;
      if (auto look = read_start_appearance(*data / db::kJournalFile);
          look && std::from_chars(look->zoom.data(), look->zoom.data() + look->zoom.size(), factor).ec == std::errc())
        webkit_web_view_set_zoom_level(view_, factor);
    }
    std::string url = std::string(kOrigin) + "/" + cfg.window.page + "?key=" + router_.key();
    webkit_web_view_load_uri(view_, url.c_str());
    gtk_main();
    app_.run_exit_steps();
    return 0;
  }

 private:
  void set_icon(const Icon& icon) {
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
    if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
      char buf[65536];
      gssize n;
      while ((n = g_input_stream_read(body, buf, sizeof buf, nullptr, nullptr)) > 0) req.body.append(buf, n);
      g_object_unref(body);
    }
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
    req.local_page = page && g_str_has_prefix(page, "vantorell://localhost/");

    g_object_ref(request);
    self->router_.handle(std::move(req), [self, request](HttpResponse resp) {
      self->post_ui([request, resp = std::move(resp)]() mutable { finish(request, std::move(resp)); });
    });
  }

  static void finish(WebKitURISchemeRequest* request, HttpResponse resp) {
    if (resp.drop) {
      // No reply for a call with the wrong key: the request stays open.
      return;
    }
    const gsize size = resp.body.size();
    GInputStream* stream =
        g_memory_input_stream_new_from_data(g_memdup2(resp.body.data(), size), static_cast<gssize>(size), g_free);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, resp.status, nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (auto& [k, v] : resp.headers) {
      if (k == "Content-Type") webkit_uri_scheme_response_set_content_type(response, v.c_str());
      else soup_message_headers_append(headers, k.c_str(), v.c_str());
    }
    // As the browser-mode host does: every answer's type is final, so an
    // image of the screenshots folder is never read as a page or a script.
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_object_unref(request);
  }

  App& app_;
  Router router_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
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
