// Linux desktop window: GTK 3 + WebKitGTK 4.1.
//
// The interface loads from the custom scheme kaveno://app/, answered from the
// asset table. It calls the host through a script message handler with reply
// ("kaveno"); a call is honoured only while the window shows our own page and
// only with the per-launch token from our page's head, so a foreign page or
// frame gets no bridge. Addresses outside the program open in the system
// browser. Everything here runs on the GTK main thread.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "host/app_identity.h"
#include "host/assets/asset_server.h"
#include "host/auth_commands.h"
#include "host/desktop_window.h"
#include "host/host_context.h"
#include "store/log.h"
#include "store/user_error.h"

namespace kaveno::host {

using nlohmann::json;

namespace {

// Every own-page check compares against this origin-plus-slash prefix.
const std::string kStartUri = std::string(kAssetOrigin) + "/";

// Null counts as foreign. The prefix match needs the "/" right after the origin, so the bare
// origin itself is not "own" here.
bool isOwnUri(const char* uri) {
  return uri && std::string_view(uri).starts_with(kStartUri);
}

bool isSchemeOf(const char* uri, std::string_view scheme) {
  if (!uri) return false;
  const std::string_view text(uri);
  return text.size() > scheme.size() && text.starts_with(scheme) && text[scheme.size()] == ':';
}

// Owns the toplevel window and its web view, both built by the constructor. window_ is cleared by
// the destroy handler, so the destructor never destroys a widget GTK already destroyed.
class GtkWindowHost final : public NativeWindow {
 public:
  explicit GtkWindowHost(HostContext& context) : context_(context) { build(); }

  ~GtkWindowHost() override {
    if (window_) gtk_widget_destroy(window_);
  }

  Size innerSize() const override {
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    return {width, height};
  }
  // Before the window is realised there is no GdkWindow, so the inner size stands in for the frame
  // size.
  Size outerSize() const override {
    GdkWindow* gdk = gtk_widget_get_window(window_);
    if (!gdk) return innerSize();
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    return {frame.width, frame.height};
  }
  // Screen coordinates of the client area; they stay 0,0 until the window is realised.
  Position innerPosition() const override {
    GdkWindow* gdk = gtk_widget_get_window(window_);
    int x = 0, y = 0;
    if (gdk) gdk_window_get_origin(gdk, &x, &y);
    return {x, y};
  }
  Position outerPosition() const override {
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    return {x, y};
  }
  // GTK reports an integer scale, returned here as a double.
  double scaleFactor() const override { return gtk_widget_get_scale_factor(window_); }
  std::string title() const override {
    const char* text = gtk_window_get_title(GTK_WINDOW(window_));
    return text ? text : "";
  }
  bool isMaximized() const override { return gtk_window_is_maximized(GTK_WINDOW(window_)); }
  bool isMinimized() const override { return hasState(GDK_WINDOW_STATE_ICONIFIED); }
  bool isFullscreen() const override { return hasState(GDK_WINDOW_STATE_FULLSCREEN); }
  bool isFocused() const override { return gtk_window_is_active(GTK_WINDOW(window_)); }
  bool isVisible() const override { return gtk_widget_get_visible(window_); }
  // Reads GTK's prefer-dark setting rather than the page's own theme.
  std::string theme() const override {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark ? "dark" : "light";
  }
  Size webviewSize() const override {
    return {gtk_widget_get_allocated_width(GTK_WIDGET(webView_)), gtk_widget_get_allocated_height(GTK_WIDGET(webView_))};
  }
  Position webviewPosition() const override {
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET(webView_), window_, 0, 0, &x, &y);
    return {x, y};
  }
  void toggleMaximize() override {
    if (isMaximized()) {
      gtk_window_unmaximize(GTK_WINDOW(window_));
    } else {
      gtk_window_maximize(GTK_WINDOW(window_));
    }
  }
  // The flag is read by runEventLoop after gtk_main returns, which turns this quit into a restart.
  void requestRestart() override {
    restartRequested_ = true;
    // Answer the command first; quit once the loop is idle.
    g_idle_add(
        [](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  }

  // The callback goes on the heap because the C callback receives only a pointer. The async
  // handler takes it back into a unique_ptr, so it is freed on both the error and the success
  // path. An undefined result is reported as "null"; any other value as its JSON text.
  void evaluate(const std::string& script,
                std::function<void(bool, const std::string&)> done) override {
    auto* callback = new std::function<void(bool, const std::string&)>(std::move(done));
    webkit_web_view_call_async_javascript_function(
        webView_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void(bool, const std::string&)>> finish(
              static_cast<std::function<void(bool, const std::string&)>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (!value) {
            (*finish)(false, error ? error->message : "script failed");
            if (error) g_error_free(error);
            return;
          }
          char* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
          (*finish)(true, text ? text : "null");
          g_free(text);
          g_object_unref(value);
        },
        callback);
  }

  // Job carries the path and callback through the async call and is freed by the handler.
  // done(false) covers both a missing surface and a failed PNG write; the snapshot error itself is
  // discarded.
  void snapshot(const std::string& pngPath, std::function<void(bool)> done) override {
    struct Job {
      std::string path;
      std::function<void(bool)> done;
    };
    webkit_web_view_get_snapshot(
        webView_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Job> job(static_cast<Job*>(data));
          cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
          bool ok = false;
          if (surface) {
            ok = cairo_surface_write_to_png(surface, job->path.c_str()) == CAIRO_STATUS_SUCCESS;
            cairo_surface_destroy(surface);
          }
          job->done(ok);
        },
        new Job{pngPath, std::move(done)});
  }

  bool restartRequested() const { return restartRequested_; }

 private:
  // Before the window is realised there is no GdkWindow, so every state reads as false.
  bool hasState(GdkWindowState state) const {
    GdkWindow* gdk = gtk_widget_get_window(window_);
    return gdk && (gdk_window_get_state(gdk) & state);
  }

  // Only "cache" selects XDG_CACHE_HOME; any other leaf selects XDG_DATA_HOME, and the leaf itself
  // is not appended. An empty variable counts as unset. For example, with HOME=/home/a and no XDG
  // variables, "data" gives "/home/a/.local/share/kaveno/webview", and without HOME the root falls
  // back to /tmp.
  static std::string dataDirectory(const char* leaf) {
    const char* base = std::getenv(std::string_view(leaf) == "cache" ? "XDG_CACHE_HOME" : "XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    std::string root = base && *base ? base
                                     : std::string(home ? home : "/tmp") +
                                           (std::string_view(leaf) == "cache" ? "/.cache" : "/.local/share");
    return root + "/kaveno/webview";
  }

  // The order matters: the context must have the asset scheme registered, and marked secure and
  // CORS-enabled, before the web view is made on it. The bridge handler must be on the content
  // manager passed at construction. The start page loads only after all policy signals are
  // connected.
  void build() {
    // Local storage of the interface persists beside the program's data.
    WebKitWebsiteDataManager* dataManager = webkit_website_data_manager_new(
        "base-data-directory", dataDirectory("data").c_str(), "base-cache-directory", dataDirectory("cache").c_str(),
        nullptr);
    WebKitWebContext* webContext = webkit_web_context_new_with_website_data_manager(dataManager);
    // The context took its own reference to the data manager, so ours is dropped here; content and
    // webContext below are released the same way once the web view holds them.
    g_object_unref(dataManager);
    webkit_web_context_register_uri_scheme(webContext, std::string(kAssetScheme).c_str(), &GtkWindowHost::onAssetRequest,
                                           this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(webContext);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAssetScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAssetScheme).c_str());

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "kaveno", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::kaveno", G_CALLBACK(&GtkWindowHost::onBridgeMessage),
                     this);

    webView_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webContext, "user-content-manager",
                                            content, nullptr));
    g_object_unref(content);
    g_object_unref(webContext);
    WebKitSettings* settings = webkit_web_view_get_settings(webView_);
    // Developer tools are on whenever KAVENO_DEBUG is set, whatever its value.
    webkit_settings_set_enable_developer_extras(settings, std::getenv("KAVENO_DEBUG") != nullptr);
    g_signal_connect(webView_, "decide-policy", G_CALLBACK(&GtkWindowHost::onDecidePolicy), this);
    g_signal_connect(webView_, "load-failed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer) {
                       logLine("[desktop]", std::string("page failed to load: ") + uri + ": " + error->message);
                       return FALSE;
                     }),
                     nullptr);
    g_signal_connect(webView_, "web-process-terminated", G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
                       logLine("[desktop]", "the web view's process ended (reason " + std::to_string(reason) + ")");
                     }),
                     nullptr);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window_, std::string(kWindowLabel).c_str());
    gtk_window_set_role(GTK_WINDOW(window_), std::string(kWindowLabel).c_str());
    gtk_window_set_title(GTK_WINDOW(window_), std::string(kWindowTitle).c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), kWindowWidth, kWindowHeight);
    GdkGeometry limits{};
    limits.min_width = kWindowMinWidth;
    limits.min_height = kWindowMinHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(webView_));
    // Clearing window_ first keeps the destructor from destroying the widget twice; closing the
    // window also ends gtk_main.
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       static_cast<GtkWindowHost*>(self)->window_ = nullptr;
                       gtk_main_quit();
                     }),
                     this);

    webkit_web_view_load_uri(webView_, kStartUri.c_str());
    gtk_widget_show_all(window_);
  }

  // Requests for any other host under the scheme fail with NOT_FOUND. Both the bare origin and
  // paths under it are served, with the launch's token meta injected into the page head through
  // extraHead. The body moves into a heap string owned by the GBytes and is deleted by its free
  // function when the last reference goes.
  static void onAssetRequest(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkWindowHost*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    logDebug("[desktop]", std::string("asset request ") + (uri ? uri : ""));
    if (!isOwnUri(uri) && std::string_view(uri ? uri : "") != kAssetOrigin) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    ServeOptions options;
    options.extraHead = commandTokenMeta(self->context_);
    AssetResponse asset = serveAsset(*self->context_.assets, webkit_uri_scheme_request_get_path(request), options);

    auto* body = new std::string(std::move(asset.body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer text) { delete static_cast<std::string*>(text); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(asset.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, asset.mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Setting the headers replaces the content type set on the response, so it
    // goes in with them; with nosniff WebKit refuses a style sheet without it.
    soup_message_headers_append(headers, "Content-Type", asset.mime.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    if (!asset.csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", asset.csp.c_str());
    // The headers are set on the response before the request is finished; afterwards the response,
    // stream and bytes hold each other, so our references are dropped.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // Always replies with a JSON string and returns TRUE. A parse failure leaves call null, which
  // fails the object test, so the sender gets the parse refusal. A well-formed call from a foreign
  // page or with a wrong token gets "forbidden" instead. The page and token are checked before the
  // command field, and the caller is resolved afresh for every message.
  static gboolean onBridgeMessage(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                  gpointer data) {
    auto* self = static_cast<GtkWindowHost*>(data);
    json answer;
    char* text = jsc_value_to_json(message, 0);
    json call;
    std::optional<json> refusal;
    try {
      call = parseCommandJson(text ? std::string_view(text) : std::string_view());
    } catch (const UserError& error) {
      refusal = refusalJson(error.what(), error.code());
    }
    g_free(text);
    // Checks the page the view shows now, so a message arriving after the view has left the app's
    // own page is refused even with the right token.
    if (!isOwnUri(webkit_web_view_get_uri(self->webView_)) || !call.is_object() || !call.contains("token") ||
        !call["token"].is_string() || !tokenMatches(self->context_, call["token"].get<std::string>())) {
      answer = refusal ? *refusal : refusalJson("غير مصرح", "forbidden");
    } else if (!call.contains("command") || !call["command"].is_string()) {
      answer = refusalJson("بيانات الطلب غير صالحة", "invalid_request");
    } else {
      const Caller caller = currentCaller(self->context_);
      CommandContext commandContext{self->context_, caller, self};
      answer = self->context_.commands
                   .call(call["command"].get<std::string>(), call.value("args", json::object()), commandContext)
                   .toJson();
    }
    // The reply is built in the message's own JavaScript context, as the value the page's promise
    // resolves with.
    JSCValue* result = jsc_value_new_string(jsc_value_get_context(message), answer.dump().c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
    return TRUE;
  }

  // Only http, https, mailto and tel leave the program; any other scheme, or a null address, is
  // logged and dropped, and a launch failure is only logged.
  static void openOutside(const char* uri) {
    if (!(isSchemeOf(uri, "http") || isSchemeOf(uri, "https") || isSchemeOf(uri, "mailto") || isSchemeOf(uri, "tel"))) {
      logLine("[desktop]", std::string("refused to open: ") + (uri ? uri : ""));
      return;
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
      logLine("[desktop]", std::string("could not open in the browser: ") + (error ? error->message : uri));
      if (error) g_error_free(error);
    }
  }

  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer) {
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        // The program has one window: links that ask for a new one open outside.
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (!isOwnUri(uri)) openOutside(uri);
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // Only link clicks to foreign addresses are diverted here. Scripted navigations and
        // redirects pass, and are stopped at the response stage below.
        if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
            !isOwnUri(uri)) {
          openOutside(uri);
          webkit_policy_decision_ignore(decision);
          return TRUE;
        }
        return FALSE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        // Whatever asked for it, the window itself never shows a foreign page.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // Only the main frame's document is checked, so subframe loads are not affected by this
        // rule.
        if (webkit_response_policy_decision_is_main_frame_main_resource(response)) {
          const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
          if (!isOwnUri(uri)) {
            openOutside(uri);
            webkit_policy_decision_ignore(decision);
            return TRUE;
          }
        }
        return FALSE;
      }
      default:
        return FALSE;
    }
  }

  HostContext& context_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* webView_ = nullptr;
  bool restartRequested_ = false;
};

}  // namespace

// Returns false when GTK cannot open a display, and then no window should be made.
bool initDisplay(int* argc, char*** argv) { return gtk_init_check(argc, argv); }

std::unique_ptr<NativeWindow> openMainWindow(HostContext& context) {
  return std::make_unique<GtkWindowHost>(context);
}

// Blocks until gtk_main_quit, from closing the window or from requestRestart. The cast holds only
// for windows made by openMainWindow.
bool runEventLoop(NativeWindow& window) {
  gtk_main();
  return static_cast<GtkWindowHost&>(window).restartRequested();
}

// The task is queued on the default main loop, so it runs on the GTK thread; it runs once and is
// freed right after.
void postToWindowThread(std::function<void()> task) {
  auto* job = new std::function<void()>(std::move(task));
  g_idle_add(
      [](gpointer data) -> gboolean {
        std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(data));
        (*run)();
        return G_SOURCE_REMOVE;
      },
      job);
}

}  // namespace kaveno::host
