/*
 * Drives one WebKitGTK view on behalf of a worker that sends JSON commands and gets JSON replies
 * and events back. A command line is parsed and dispatched by its op, and open has to come first
 * because it builds the view the others use. Work that WebKit finishes later carries the helper
 * and the command id into a callback that sends the reply, so a main loop must be running and
 * replies may come in another order than the commands. WebKit's signals become events, which carry
 * no id. The origin given to open is kept and limits navigations, responses and, through compiled
 * content rules, the page's loads.
 */
#include "lumivane/webkit/page_helper.hpp"

#include <cairo.h>

#include <charconv>
#include <string_view>
#include <utility>

#include "lumivane/webkit/page_protocol.hpp"
#include "platform/hash.hpp"
#include "platform/json_strict.hpp"
#include "platform/json_write.hpp"

namespace lumivane::webkitpage {

namespace {

namespace json = platform::json;
using Object = json::Value::Object;

constexpr const char* kFilterName = "origin-only";
constexpr std::string_view kBadCommand = "malformed command";
constexpr std::string_view kUnknownOp = "unknown command";
constexpr std::string_view kNoView = "no view is open";
constexpr std::string_view kViewOpen = "a view is already open";
constexpr std::string_view kBadSize = "width, height and scale must be positive";
constexpr std::string_view kBadOrigin = "origin must be http://127.0.0.1:<port>";
constexpr std::string_view kBadProxy = "proxy must be http://127.0.0.1:<port>";
// Serves both as the signal detail and as the registered handler name in open; the two must agree
// or page messages reach no callback.
constexpr std::string_view kBridgeName = "lumivane";

// The result points into `args`, so it is valid only while that object lives. Absent and wrongly
// typed members both give null.
const std::string* stringArg(const Object& args, std::string_view key) {
  auto it = args.find(key);
  if (it == args.end()) return nullptr;
  return std::get_if<std::string>(&it->second.v);
}
// The string member `key`, or nothing when it is absent or not a string.
std::string stringOr(const Object& args, std::string_view key) {
  const std::string* s = stringArg(args, key);
  return s != nullptr ? *s : std::string();
}
// Reads the integer from the number's own literal. from_chars stops at the first character that is
// not part of an integer, so 12.5 gives 12, while a value too large for 64 bits gives the
// fallback.
std::int64_t intOr(const Object& args, std::string_view key, std::int64_t fallback) {
  auto it = args.find(key);
  if (it == args.end()) return fallback;
  const auto* n = std::get_if<json::Number>(&it->second.v);
  std::int64_t v = fallback;
  if (n == nullptr || std::from_chars(n->literal.data(), n->literal.data() + n->literal.size(), v).ec != std::errc())
    return fallback;
  return v;
}
bool boolOr(const Object& args, std::string_view key, bool fallback) {
  auto it = args.find(key);
  if (it == args.end()) return fallback;
  const bool* b = std::get_if<bool>(&it->second.v);
  return b != nullptr ? *b : fallback;
}

// Content-blocker regular expressions know no alternation or counts; an
// origin only needs its punctuation escaped.
std::string escapeForRule(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view(".*+?^$()[]{}|\\/").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// Every load is blocked before the network unless it goes to the origin.
std::string originOnlyRules(std::string_view origin) {
  // The closing slash ends the port: without it, a rule for port 80 would also match addresses on
  // port 8080.
  std::string pattern = "^" + escapeForRule(origin) + "/";
  std::string out = R"([{"trigger":{"url-filter":".*"},"action":{"type":"block"}},{"trigger":{"url-filter":)";
  json::appendQuoted(out, pattern);
  // Order matters here: ignore-previous-rules lifts only rules listed before it, so the block for
  // everything has to come first.
  out += R"(},"action":{"type":"ignore-previous-rules"}}])";
  return out;
}

bool loopbackOrigin(std::string_view origin) {
  constexpr std::string_view prefix = "http://127.0.0.1:";
  if (!origin.starts_with(prefix)) return false;
  std::string_view port = origin.substr(prefix.size());
  if (port.empty() || port.size() > 5) return false;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool sameOrigin(std::string_view url, std::string_view origin) {
  return url.starts_with(origin) && (url.size() == origin.size() || url[origin.size()] == '/');
}

// JSON of a JavaScript value; "null" for what JSON cannot hold.
std::string valueJson(JSCValue* value) {
  if (value == nullptr) return "null";
  char* text = jsc_value_to_json(value, 0);
  if (text == nullptr) return "null";
  std::string out(text);
  g_free(text);
  return out;
}

// Cairo hands over the PNG in pieces, each valid only during the call, so they are appended to the
// string that `closure` points to.
cairo_status_t appendPng(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// A pending asynchronous command: the helper and the command's id.
struct Pending {
  // Borrowed, so the helper must still exist when the callback runs. The Pending itself is owned
  // by the callback, which frees it through a unique_ptr.
  PageHelper* helper;
  std::int64_t id;
};

}  // namespace

PageHelper::PageHelper(std::string profileDir, std::function<void(const std::string&)> emit)
    : profileDir_(std::move(profileDir)), emit_(std::move(emit)) {}

// The window goes first because it holds the view, which still uses the content manager and the
// context. The view has no unref of its own: the window's container owns it. Members that open
// never reached are null and skipped.
PageHelper::~PageHelper() {
  if (window_ != nullptr) gtk_widget_destroy(window_);
  if (filters_ != nullptr) g_object_unref(filters_);
  if (content_ != nullptr) g_object_unref(content_);
  if (context_ != nullptr) g_object_unref(context_);
  if (data_ != nullptr) g_object_unref(data_);
}

void PageHelper::emitEvent(std::string_view kind, Object fields) {
  fields.emplace("event", json::Value(kind));
  emit_(json::writeValueTree(json::Value(std::move(fields))));
}

void PageHelper::reply(std::int64_t id, Object fields) {
  fields.emplace("id", json::Value(id));
  fields.emplace("ok", json::Value(true));
  emit_(json::writeValueTree(json::Value(std::move(fields))));
}

// Splices `rawJson` in unescaped, so it must already be one complete JSON value. With id 7, member
// "value" and raw text 42 the line is {"id":7,"ok":true,"value":42}. This spares parsing a page's
// value into a tree only to write it out again.
void PageHelper::replyRaw(std::int64_t id, std::string_view member, std::string_view rawJson) {
  std::string out = "{\"id\":";
  json::appendInt(out, id);
  out += ",\"ok\":true,";
  json::appendQuoted(out, member);
  out += ':';
  out += rawJson;
  out += '}';
  emit_(out);
}

void PageHelper::replyError(std::int64_t id, std::string_view error) {
  emit_(json::writeValueTree(
      json::Value(Object{{"id", json::Value(id)}, {"ok", json::Value(false)}, {"error", json::Value(error)}})));
}

// Structure is checked before the tree is built, and the top level must be an object. A line that
// fails either way has no usable id and is answered with -1, as is a command whose id is missing.
void PageHelper::handle(std::string_view line) {
  if (json::checkStructure(line) != json::StructureFault::None) return replyError(-1, kBadCommand);
  auto parsed = json::parseValueTree(line);
  const Object* args = parsed ? std::get_if<Object>(&parsed->v) : nullptr;
  if (args == nullptr) return replyError(-1, kBadCommand);
  const std::int64_t id = intOr(*args, "id", -1);
  const std::string op = stringOr(*args, "op");
  // Tested before the view check because open is the command that creates the view.
  if (op == kOpOpen) return open(id, *args);
  // Without a view, a named op is told that no view is open, even if the name is unknown; only a
  // missing or empty op is called unknown.
  if (view_ == nullptr) return replyError(id, op.empty() ? kUnknownOp : kNoView);
  if (op == kOpAddScript) return addScript(id, *args);
  if (op == kOpNavigate) return navigate(id, *args);
  if (op == kOpEvaluate) return evaluate(id, *args);
  if (op == kOpScreenshot) return screenshot(id);
  if (op == kOpTerminate) return terminate(id);
  replyError(id, kUnknownOp);
}

// Arguments are all checked before anything is created, so a refused open leaves `view_` null and
// can be tried again. A successful one is answered later, by filterSaved.
void PageHelper::open(std::int64_t id, const Object& args) {
  if (view_ != nullptr) return replyError(id, kViewOpen);
  const std::int64_t width = intOr(args, "width", 0);
  const std::int64_t height = intOr(args, "height", 0);
  // An absent or non-numeric size arrives here as 0 and is refused. The upper bound also keeps the
  // later casts to int within range.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return replyError(id, kBadSize);
  // Kept for the life of the view: navigate and decidePolicy compare addresses with it, and the
  // content rules are built from it.
  origin_ = stringOr(args, "origin");
  if (!loopbackOrigin(origin_)) return replyError(id, kBadOrigin);
  const std::string proxy = stringOr(args, "proxy");
  if (!proxy.empty() && !loopbackOrigin(proxy)) return replyError(id, kBadProxy);

  // Animations are a setting of the whole process; one view per process.
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", !boolOr(args, "reducedMotion", false), nullptr);

  // A data manager with folders of its own, not an ephemeral one: an
  // ephemeral session keeps the browser's console messages to itself.
  const std::string data = profileDir_ + "/data";
  const std::string cache = profileDir_ + "/cache";
  data_ = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                                   data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  if (!proxy.empty()) {
    // The null second argument is the list of hosts that bypass the proxy, so none does.
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy.c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(data_, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
    webkit_network_proxy_settings_free(settings);
  }
  context_ = webkit_web_context_new_with_website_data_manager(data_);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  content_ = webkit_user_content_manager_new();
  // The unary plus turns the captureless lambda into the plain function pointer that G_CALLBACK
  // casts; the helper travels as the user data instead of a capture. The signal is connected
  // before the handler is registered, so no message can arrive unheard.
  g_signal_connect(content_, ("script-message-received::" + std::string(kBridgeName)).c_str(),
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
                     static_cast<PageHelper*>(self)->scriptMessage(webkit_javascript_result_get_js_value(result));
                   }),
                   this);
  webkit_user_content_manager_register_script_message_handler(content_, std::string(kBridgeName).c_str());

  WebKitSettings* settings = webkit_settings_new();
  // Console messages thus leave through the process's stdout, not through `emit_`.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  // Covers windows a script opens without a user gesture; other attempts reach the "create"
  // handler or decidePolicy.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  if (const std::string ua = stringOr(args, "userAgent"); !ua.empty())
    webkit_settings_set_user_agent(settings, ua.c_str());

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content_,
                                       "settings", settings, nullptr));
  // The view holds its own reference to the settings, so the one from creation is dropped here.
  g_object_unref(settings);
  g_signal_connect(view_, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t, gpointer self) {
                     return static_cast<PageHelper*>(self)->decidePolicy(d, t);
                   }),
                   this);
  g_signal_connect(view_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* a, gpointer self) {
                     static_cast<PageHelper*>(self)->refuseNewWindow(a);
                     // A null widget tells WebKit that no window was made; the cast gives the
                     // lambda the return type the signal expects.
                     return static_cast<GtkWidget*>(nullptr);
                   }),
                   this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer self) {
                     static_cast<PageHelper*>(self)->loadChanged(e);
                   }),
                   this);
  g_signal_connect(view_, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer self) {
                     static_cast<PageHelper*>(self)->loadFailed(uri, error);
                     // FALSE leaves the failure to WebKit's default handling; this handler only
                     // reports it.
                     return FALSE;
                   }),
                   this);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason r, gpointer self) {
                     static_cast<PageHelper*>(self)->webProcessTerminated(r);
                   }),
                   this);
  // A dialog would wait for a person who never comes: each is answered at
  // once as dismissed, and reported.
  g_signal_connect(view_, "script-dialog", G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* d, gpointer self) {
                     static_cast<PageHelper*>(self)->dismissDialog(d);
                     // TRUE marks the dialog as handled, so WebKit does not show its own.
                     return TRUE;
                   }),
                   this);
  // Nothing is granted: geolocation, notifications, media devices, ...
  g_signal_connect(view_, "permission-request", G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* r, gpointer) {
                     webkit_permission_request_deny(r);
                     return TRUE;
                   }),
                   nullptr);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(width), static_cast<int>(height));
  // GTK sizes a window that cannot be resized by what its content requests, not by the default
  // size, so the request on the view is what fixes the page's dimensions.
  gtk_widget_set_size_request(GTK_WIDGET(view_), static_cast<int>(width), static_cast<int>(height));
  gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
  // Adding the view sinks its floating reference, which makes the window its owner.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show_all(window_);

  // The view answers once the content rules are compiled and in place, so
  // no load can start before them.
  const std::string store = profileDir_ + "/content-rules";
  filters_ = webkit_user_content_filter_store_new(store.c_str());
  const std::string rules = originOnlyRules(origin_);
  // g_bytes_new copies the text, so the rules outlive this function's local string while the
  // asynchronous save is still running.
  GBytes* source = g_bytes_new(rules.data(), rules.size());
  webkit_user_content_filter_store_save(
      filters_, kFilterName, source, nullptr,
      +[](GObject* store, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> p(static_cast<Pending*>(data));
        GError* error = nullptr;
        WebKitUserContentFilter* filter =
            webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
        p->helper->filterSaved(p->id, filter, error);
        // Balances the reference returned by the finish call; the content manager took its own in
        // filterSaved.
        if (filter != nullptr) webkit_user_content_filter_unref(filter);
        if (error != nullptr) g_error_free(error);
      },
      new Pending{this, id});
  g_bytes_unref(source);
}

// Adds the filter before replying, so a worker that waits for the answer navigates with the rules
// in force. On failure WebKit's own message is passed on, with a fixed text when there is none.
void PageHelper::filterSaved(std::int64_t id, WebKitUserContentFilter* filter, const GError* error) {
  if (filter == nullptr) return replyError(id, error != nullptr ? error->message : "content rules not compiled");
  webkit_user_content_manager_add_filter(content_, filter);
  reply(id, {});
}

// The script runs at document start in the top frame, and only in documents loaded after it was
// added, so it has to be sent before navigate. With no world it shares the page's globals; a named
// world has globals of its own but sees the same DOM.
void PageHelper::addScript(std::int64_t id, const Object& args) {
  const std::string source = stringOr(args, "source");
  const std::string world = stringOr(args, "world");
  WebKitUserScript* script =
      world.empty() ? webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
                    : webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(),
                                                       nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
  reply(id, {});
}

void PageHelper::navigate(std::int64_t id, const Object& args) {
  const std::string url = stringOr(args, "url");
  if (!sameOrigin(url, origin_)) return replyError(id, kBadOrigin);
  // Set before the load starts, because decidePolicy admits a navigation only while one is
  // expected. It compares the text exactly, so `url` must be written as WebKit reports it, with
  // the slash after the port.
  expectedUrl_ = url;
  expecting_ = true;
  webkit_web_view_load_uri(view_, url.c_str());
  // Says that the load was started, not that it succeeded; the outcome follows as an event from
  // loadChanged or loadFailed.
  reply(id, {});
}

// Runs the script in the page's own world, or in the named one, where it can reach globals left by
// scripts that addScript put there.
void PageHelper::evaluate(std::int64_t id, const Object& args) {
  const std::string script = stringOr(args, "script");
  const std::string world = stringOr(args, "world");
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), static_cast<gssize>(script.size()), world.empty() ? nullptr : world.c_str(), nullptr,
      nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> p(static_cast<Pending*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        // Null means the evaluation failed, for instance because the script threw. A script that
        // yields undefined still returns a value object, which valueJson writes as null in a
        // successful reply.
        if (value == nullptr) {
          p->helper->replyError(p->id, error != nullptr ? error->message : "evaluation failed");
        } else {
          p->helper->replyRaw(p->id, "value", valueJson(value));
          g_object_unref(value);
        }
        if (error != nullptr) g_error_free(error);
      },
      new Pending{this, id});
}

// Captures the visible region only, so the picture covers the view's size and not the whole length
// of a page that scrolls. The PNG is built in memory and sent as base64, since raw bytes cannot
// stand in a JSON string.
void PageHelper::screenshot(std::int64_t id) {
  webkit_web_view_get_snapshot(
      view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> p(static_cast<Pending*>(data));
        GError* error = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (surface == nullptr) {
          p->helper->replyError(p->id, error != nullptr ? error->message : "snapshot failed");
        } else {
          std::string png;
          const cairo_status_t status = cairo_surface_write_to_png_stream(surface, appendPng, &png);
          // Released before the status is looked at, so the failed and the successful path both
          // free it.
          cairo_surface_destroy(surface);
          if (status != CAIRO_STATUS_SUCCESS) {
            p->helper->replyError(p->id, cairo_status_to_string(status));
          } else {
            p->helper->reply(p->id, {{"png", json::Value(platform::base64Encode(png))}});
          }
        }
        if (error != nullptr) g_error_free(error);
      },
      new Pending{this, id});
}

// The reply only confirms the request. The end of the process is reported separately by
// webProcessTerminated, with the reason for an end through the API.
void PageHelper::terminate(std::int64_t id) {
  webkit_web_view_terminate_web_process(view_);
  reply(id, {});
}

// Every path settles the decision with use or ignore and returns TRUE, so WebKit's default policy
// does not run after it.
gboolean PageHelper::decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string url = uri != nullptr ? uri : "";
    // The page gets the one navigation the worker started; whatever it
    // starts itself (links, location, forms, redirects) stays refused.
    if (expecting_ && url == expectedUrl_) {
      // Spent on first use: a later reload or link to the very same address finds nothing expected
      // and is refused until navigate is called again.
      expecting_ = false;
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    emitEvent(kEventRefused, {{"detail", json::Value(kRefusedNavigation)}, {"url", json::Value(url)}});
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    webkit_policy_decision_ignore(decision);
    refuseNewWindow(action);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    WebKitURIResponse* response =
        webkit_response_policy_decision_get_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
    const char* uri = webkit_uri_response_get_uri(response);
    // Checks where the response actually came from. A refusal here sends no refused event of its
    // own, unlike the navigation and new window cases.
    if (uri == nullptr || !sameOrigin(uri, origin_)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  // Reached by responses from the origin and by any decision type not handled above.
  webkit_policy_decision_use(decision);
  return TRUE;
}

// Shared by the "create" signal and the new window decision. A missing action or address is
// reported as an empty url, so the event keeps its shape.
void PageHelper::refuseNewWindow(WebKitNavigationAction* action) {
  const char* uri =
      action != nullptr ? webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)) : nullptr;
  emitEvent(kEventRefused,
            {{"detail", json::Value(kRefusedNewWindow)}, {"url", json::Value(uri != nullptr ? uri : "")}});
}

// Answers as a person pressing Cancel would: confirm gives false, and a beforeunload question
// keeps the page where it is. A prompt is given no text, so the script receives null, and an alert
// needs no answer. The kind is reported afterwards.
void PageHelper::dismissDialog(WebKitScriptDialog* dialog) {
  std::string_view type = "alert";
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      type = "confirm";
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT: type = "prompt"; break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      type = "beforeunload";
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
      break;
    default: break;
  }
  emitEvent(kEventDialog, {{"detail", json::Value(type)}});
}

void PageHelper::loadChanged(WebKitLoadEvent event) {
  // WebKit also signals started, redirected and committed; only the end is passed on. A failed
  // load reaches this state too, after loadFailed has reported it, so a finished event alone does
  // not prove success.
  if (event != WEBKIT_LOAD_FINISHED) return;
  const char* uri = webkit_web_view_get_uri(view_);
  emitEvent(kEventLoadFinished, {{"url", json::Value(uri != nullptr ? uri : "")}});
}

void PageHelper::loadFailed(const char* uri, const GError* error) {
  emitEvent(kEventLoadFailed, {{"url", json::Value(uri != nullptr ? uri : "")},
                               {"detail", json::Value(error != nullptr ? error->message : "")}});
}

void PageHelper::webProcessTerminated(WebKitWebProcessTerminationReason reason) {
  // The default for any reason not matched below.
  std::string_view why = kEndCrashed;
  if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) why = kEndMemory;
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) why = kEndTerminated;
  emitEvent(kEventWebProcessTerminated, {{"detail", json::Value(why)}});
}

// Builds the line by hand for the same reason as replyRaw: the body is already JSON text. A
// message that JSON cannot hold, such as undefined, arrives with a null body instead of being
// dropped.
void PageHelper::scriptMessage(JSCValue* value) {
  std::string out = "{\"body\":";
  out += valueJson(value);
  out += ",\"event\":";
  json::appendQuoted(out, kEventMessage);
  out += '}';
  emit_(out);
}

}  // namespace lumivane::webkitpage
