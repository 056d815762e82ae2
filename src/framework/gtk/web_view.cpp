// The web view: its context and profile, the program's own scheme serving the embedded page,
// the bridge's script and messages, navigation kept to the own origin, dropped files and
// WebDriver's session.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/log.hpp"
#include "framework/gtk/internal.hpp"
#include "framework/services.hpp"
#include "platform/fs.hpp"

namespace tolvik::framework::gtk {

namespace {

// The page posts to this handler name, and the signal detail in make_content_manager is built from
// it, so the two always match.
constexpr const char* kMessageHandler = "tolvik";
// The event the page receives for a file drop.
constexpr const char* kDropEvent = "tolvik://drag-drop";
constexpr const char* kRendererVariable = "WEBKIT_DISABLE_DMABUF_RENDERER";

// True only when this process set the variable itself, not when it came from the environment.
bool g_renderer_chosen = false;  // set once, before any other thread runs

}  // namespace

// Leaves a value the user already set untouched. setenv is not thread-safe, so this must run
// before WebKit or any other thread starts.
void prefer_shared_memory_renderer() {
  if (std::getenv(kRendererVariable)) return;
  ::setenv(kRendererVariable, "1", 1);
  g_renderer_chosen = true;
}

// Programs launched through this context do not inherit the renderer choice this process made; a
// variable the user set is still passed on.
void keep_renderer_choice(GAppLaunchContext* context) {
  if (g_renderer_chosen) g_app_launch_context_unsetenv(context, kRendererVariable);
}

// Names are collected first and removed afterwards, because unsetenv changes environ while it is
// being walked. Example: "WEBKIT_INSPECTOR_X=1" yields "WEBKIT_INSPECTOR_X"; an entry without '='
// yields the whole entry, since find returns npos.
void drop_inspector_variables() {
  std::vector<std::string> names;
  for (char** e = environ; *e; ++e) {
    std::string_view entry = *e;
    if (entry.starts_with("WEBKIT_INSPECTOR")) {
      names.emplace_back(entry.substr(0, entry.find('=')));
    }
  }
  for (const auto& name : names) ::unsetenv(name.c_str());
}

// The order matters: the scheme and automation are set on the context before the view is built
// from it, and the content manager must exist before the view.
WebView::WebView(const Options& options, const Context& context, Bridge& bridge,
                 std::function<void(const std::string&)> open_uri, std::function<void()> on_close)
    : context_(context),
      bridge_(bridge),
      open_uri_(std::move(open_uri)),
      on_close_(std::move(on_close)) {
  make_context(options);
  register_scheme();
  if (options.automation) allow_automation();
  make_view(make_content_manager(), options.automation);
}

// Requests still held are released without an answer. view_ is not released here.
WebView::~WebView() {
  for (auto* request : held_) g_object_unref(request);
  if (web_context_) g_object_unref(web_context_);
}

// An empty data_dir gives WebKit's default context. Otherwise data is stored under data_dir and
// the cache under its "cache" subfolder, e.g. "/d" uses "/d/cache". The context keeps the manager,
// so the local reference is dropped.
void WebView::make_context(const Options& options) {
  WebKitWebsiteDataManager* data = nullptr;
  if (!options.data_dir.empty()) {
    std::string cache = options.data_dir + "/cache";
    data = webkit_website_data_manager_new("base-data-directory", options.data_dir.c_str(),
                                           "base-cache-directory", cache.c_str(), nullptr);
  }
  web_context_ =
      data ? webkit_web_context_new_with_website_data_manager(data) : webkit_web_context_new();
  if (data) g_object_unref(data);
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
}

// this is passed as user data, so the WebView must outlive the context. The scheme is registered
// as secure, so its pages count as a secure context, and as CORS-enabled, so requests to it can
// pass CORS checks.
void WebView::register_scheme() {
  std::string scheme(kScheme);
  webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), on_scheme_request, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void WebView::allow_automation() {
  webkit_web_context_set_automation_allowed(web_context_, TRUE);
  g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
}

// The bridge's script at document start in the top frame, and its message handler.
WebKitUserContentManager* WebView::make_content_manager() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string script = bridge_.page_script();
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  // The detail after "::" limits the signal to messages sent to the handler registered on the next
  // line.
  g_signal_connect(content, (std::string("script-message-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(on_script_message), this);
  webkit_user_content_manager_register_script_message_handler(content, kMessageHandler);
  return content;
}

// The settings turn off developer tools, script-opened windows and swipe navigation.
void WebView::make_view(WebKitUserContentManager* content, bool automation) {
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
      "enable-back-forward-navigation-gestures", FALSE, nullptr);
  // is-controlled-by-automation can only be set at construction, so it is passed here.
  view_ = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", content,
      "settings", settings, "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  // Software rendering without compositing keeps the web process about 70 MiB smaller; the
  // page has nothing that needs the GPU. WebDriver's screenshots need compositing, so a driven
  // program keeps the default.
  if (!automation) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  // The view now holds its own references, so the local ones are dropped. The settings are
  // released only after the acceleration policy was set on them.
  g_object_unref(content);
  g_object_unref(settings);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  // WebDriver can close the page, and that close is forwarded to on_close_ only in a driven
  // program.
  if (automation) g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(view_, "destroy", G_CALLBACK(on_view_destroyed), this);
}

// Kept out of the constructor; drops are handled only after the owner calls this.
void WebView::accept_file_drops() {
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
  g_signal_connect(view_, "drag-leave", G_CALLBACK(on_drag_leave), this);
}

// Example: path "index.html" loads kOrigin followed by "/index.html".
void WebView::load(std::string_view path) {
  std::string uri = std::string(kOrigin) + "/" + std::string(path);
  webkit_web_view_load_uri(view_, uri.c_str());
}

// Does nothing once the view is destroyed. The script result is not collected.
void WebView::evaluate(const std::string& script) {
  if (!view_) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Non-string messages are dropped. The bridge gets the window label and the page's current URI, or
// "" when there is no view or no URI.
void WebView::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer self) {
  auto* view = static_cast<WebView*>(self);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  const gchar* uri = view->view_ ? webkit_web_view_get_uri(view->view_) : nullptr;
  std::string message(text);
  g_free(text);
  view->bridge_.receive(view->context_.window.label, uri ? uri : "", std::move(message));
}

// held_ is moved out before answering, so a request that arrives while the loop runs is answered
// directly (serving_ is already true) and is not pushed into the vector being walked. Each
// reference taken when the request was held is released after its answer.
void WebView::serve() {
  serving_ = true;
  auto held = std::move(held_);
  for (auto* request : held) {
    answer(request);
    g_object_unref(request);
  }
}

// Before serve, requests are kept with an extra reference so they outlive this callback until they
// can be answered.
void WebView::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* view = static_cast<WebView*>(self);
  if (view->serving_) {
    view->answer(request);
  } else {
    view->held_.push_back(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
  }
}

// Only URIs of the own origin are looked up in the assets, by path; anything else, or a missing
// asset, gets a 404. The stream keeps the bytes and the response keeps the stream, so the local
// references are dropped.
void WebView::answer(WebKitURISchemeRequest* request) {
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<Asset> asset;
  if (uri && is_own_origin(uri)) {
    asset = context_.assets.get(webkit_uri_scheme_request_get_path(request));
  }
  WebKitURISchemeResponse* response;
  if (asset) {
    GBytes* bytes = g_bytes_new(asset->bytes.data(), asset->bytes.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
    g_object_unref(stream);
    g_bytes_unref(bytes);
    webkit_uri_scheme_response_set_content_type(response, asset->mime_type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    // A Content-Security-Policy header is added only when the asset carries one; the header set is
    // attached either way.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (asset->csp)
      soup_message_headers_append(headers, "Content-Security-Policy", asset->csp->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
  } else {
    // Static storage lets the stream use the text without a free function; sizeof minus 1 leaves
    // out the NUL, so the body is the 9 bytes of "not found".
    static constexpr char kNotFound[] = "not found";
    GInputStream* stream =
        g_memory_input_stream_new_from_data(kNotFound, sizeof kNotFound - 1, nullptr);
    response = webkit_uri_scheme_response_new(stream, sizeof kNotFound - 1);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_content_type(response, "text/plain");
    webkit_uri_scheme_response_set_status(response, 404, "Not Found");
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// FALSE leaves the decision to WebKit's default; TRUE means this handler decided. Responses always
// take the default.
gboolean WebView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self) {
  auto* view = static_cast<WebView*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  std::string uri = webkit_uri_request_get_uri(request);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Web and mail links the page would open in a new window go to the desktop; nothing else
    // opens.
    webkit_policy_decision_ignore(decision);
    // The new window is refused first. The address goes to the desktop only when opener_address
    // accepts it.
    if (auto address = opener_address(uri)) view->open_uri_(*address);
    return TRUE;
  }
  // Navigation within the own origin proceeds normally; every other navigation is logged and
  // refused.
  if (is_own_origin(uri)) return FALSE;
  diagnostics::log(diagnostics::Level::Warn, kTarget, "navigation to {} refused", uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Each drag-data signal replaces the earlier list. URIs with no local file path are skipped, and
// no list is kept when there are no URIs at all.
void WebView::on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint,
                           guint, gpointer self) {
  auto* view = static_cast<WebView*>(self);
  gchar** uris = gtk_selection_data_get_uris(data);
  if (!uris) return;
  view->drag_paths_.clear();
  for (gchar** u = uris; *u; ++u) {
    if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
      view->drag_paths_.push_back(platform::to_display(path));
      g_free(path);
    }
  }
  g_strfreev(uris);
}

// Sends the paths once, then clears them, so a drop with no data emits nothing. FALSE lets
// WebKit's own drop handling run as well.
gboolean WebView::on_drag_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer self) {
  auto* view = static_cast<WebView*>(self);
  if (!view->drag_paths_.empty()) {
    view->bridge_.emit(kDropEvent, nlohmann::json{{"paths", view->drag_paths_}});
    view->drag_paths_.clear();
  }
  return FALSE;
}

void WebView::on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer) {
  // GTK sends drag-leave just before drag-drop too, so the paths stay until the next hover.
}

// Missing parts of the version stay 0: "2.1" reports 2.1.0 and "1.4.2" reports 1.4.2.
void WebView::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self) {
  auto* view = static_cast<WebView*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, view->context_.package_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(view->context_.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

// Every view WebDriver asks for is this existing view, which is null once the view is destroyed.
WebKitWebView* WebView::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  return static_cast<WebView*>(self)->view_;
}

void WebView::on_view_close(WebKitWebView*, gpointer self) {
  static_cast<WebView*>(self)->on_close_();
}

// The window destroys the view with itself; from then on there is no page to run script in.
void WebView::on_view_destroyed(GtkWidget*, gpointer self) {
  static_cast<WebView*>(self)->view_ = nullptr;
}

}  // namespace tolvik::framework::gtk
