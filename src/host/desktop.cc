// Threads: everything in this file runs on the GTK thread (the one that called connect_display),
// except Shell::run_on_worker, which runs the backend's commands on the worker pool and hops back
// with g_idle_add to answer the page.
#include "host/desktop.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string_view>

#include "app/app.h"
#include "base/failure.h"
#include "host/assets.h"
#include "host/bridge.h"
#include "host/commands.h"
#include "host/icon.h"
#include "host/installation.h"

namespace korvel {
namespace {

constexpr const char* kWindowTitle = "Korvel Rental";
constexpr int kDefaultWidth = 1152;  // logical pixels
constexpr int kDefaultHeight = 720;
// Applied as a geometry hint in create_main_window, so the window cannot be made smaller than
// this.
constexpr int kMinimumWidth = 800;
constexpr int kMinimumHeight = 540;

constexpr const char* kScheme = "korvel";
// Both the asset handler and the navigation policy compare URIs against this prefix.
constexpr std::string_view kOrigin = "korvel://app/";  // the client's every page and asset
// Loaded by Shell::run once the window is shown.
constexpr const char* kEntryPage = "korvel://app/index.html";

// start_google_login holds a worker for up to two minutes; business calls queue on the state lock.
constexpr int kWorkerThreads = 8;
// The timeout message in Shell::run spells out 30 seconds, so it must change along with this
// value.
constexpr guint kSmokeTestLimitSeconds = 30;
// Before the screenshot, let the client's start-up card run its course and the page paint.
constexpr guint kScreenshotDelayMilliseconds = 3000;

// Taken as the program starts (static initialisation), for the smoke test's cold-start figure.
const std::chrono::steady_clock::time_point kProgramStart = std::chrono::steady_clock::now();

#ifdef NDEBUG
// Release builds turn off the web inspector and console echo, and suppress the page's context menu
// in create_web_view.
constexpr gboolean kDeveloperBuild = FALSE;
#else
constexpr gboolean kDeveloperBuild = TRUE;  // web inspector, context menu, console on stdout
#endif

// Deleter for Owned<T>: drops this code's own GObject reference at scope end, while the objects it
// was handed to keep theirs.
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Owned = std::unique_ptr<T, ObjectUnref>;

// Used by run_desktop so that the window is destroyed if setup throws before the Shell takes it
// over.
struct WidgetDestroy {
  void operator()(GtkWidget* widget) const { gtk_widget_destroy(widget); }
};

// The message of `error`, which is freed.
std::string take_message(GError* error) {
  // error must be set by a failed GLib call; its message is copied before the error is freed.
  std::string message = error->message;
  g_error_free(error);
  return message;
}

// A URI shorter than the origin gives a shorter substring, which can never equal kOrigin, so it is
// rejected.
bool is_own_uri(std::string_view uri) { return uri.substr(0, kOrigin.size()) == kOrigin; }

// Pages may open blank or srcdoc frames and their own blobs (printing); nothing else.
bool is_allowed_navigation(std::string_view uri) {
  return is_own_uri(uri) || uri == "about:blank" || uri == "about:srcdoc" ||
         uri.substr(0, 5 + kOrigin.size()) == "blob:" + std::string(kOrigin);
}

// The icon, or a warning on the error output: the program runs without it.
void set_window_icon(GtkWindow* window) {
  const std::string_view png = icon_png();
  GError* error = nullptr;
  Owned<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", &error));
  std::string problem;
  if (loader == nullptr) {
    problem = take_message(error);
  } else {
    // Each failure step stores its message in problem, and later steps run only while problem is
    // still empty.
    const bool written = gdk_pixbuf_loader_write(
        loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(), &error);
    if (!written) problem = take_message(error);
    // Closed even after a failed write, as the loader requires.
    if (!gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr) && written) {
      problem = take_message(error);
    }
  }
  // The pixbuf belongs to the loader and stays valid until the loader is released when this
  // function returns. gtk_window_set_icon takes its own reference.
  GdkPixbuf* pixbuf = problem.empty() ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  if (problem.empty() && pixbuf == nullptr) problem = "the icon image could not be decoded";
  // The image must be exactly kIconSize square and carry an alpha channel; any other image is
  // refused with a warning.
  if (problem.empty() &&
      (gdk_pixbuf_get_width(pixbuf) != kIconSize || gdk_pixbuf_get_height(pixbuf) != kIconSize ||
       !gdk_pixbuf_get_has_alpha(pixbuf))) {
    problem = "the icon image is not 512 x 512 RGBA";
  }
  if (!problem.empty()) {
    std::cerr << "Could not set the Korvel Rental window icon: " << problem << std::endl;
    return;
  }
  gtk_window_set_icon(window, pixbuf);
}

GtkWindow* create_main_window() {
  // Built before the Installation opens, then handed to the Shell, which fills it with the web
  // view.
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, kWindowTitle);
  gtk_window_set_role(window, "main");
  gtk_window_set_default_size(window, kDefaultWidth, kDefaultHeight);
  GdkGeometry hints{};
  hints.min_width = kMinimumWidth;
  hints.min_height = kMinimumHeight;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(window, FALSE);  // the client draws the frame
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  set_window_icon(window);
  return window;
}

// korvel://app/<path>: the embedded client's files, never the disk.
void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  // Built once, on the first request, and reused for every asset.
  static const std::string csp = content_security_policy("'self'");
  const char* path = webkit_uri_scheme_request_get_path(request);
  // Only URIs under the app origin with a path are looked up; anything else, or an unknown path,
  // finishes with a not-found error.
  const Asset* asset = is_own_uri(webkit_uri_scheme_request_get_uri(request)) && path != nullptr
                           ? find_asset(path)
                           : nullptr;
  if (asset == nullptr) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The stream reads the asset's bytes in place with no free function, so the asset's body must
  // outlive the response.
  Owned<GInputStream> stream(g_memory_input_stream_new_from_data(
      asset->body.data(), static_cast<gssize>(asset->body.size()), nullptr));
  Owned<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(asset->body.size())));
  const std::string content_type(asset->content_type);
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  // The response's content type drops parameters: "text/html; charset=utf-8" becomes "text/html".
  // The full value still goes out in the Content-Type header below.
  webkit_uri_scheme_response_set_content_type(
      response.get(), content_type.substr(0, content_type.find(';')).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

GdkWindowEdge gdk_edge(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::North:
      return GDK_WINDOW_EDGE_NORTH;
    case ResizeEdge::South:
      return GDK_WINDOW_EDGE_SOUTH;
    case ResizeEdge::East:
      return GDK_WINDOW_EDGE_EAST;
    case ResizeEdge::West:
      return GDK_WINDOW_EDGE_WEST;
    case ResizeEdge::NorthEast:
      return GDK_WINDOW_EDGE_NORTH_EAST;
    case ResizeEdge::NorthWest:
      return GDK_WINDOW_EDGE_NORTH_WEST;
    case ResizeEdge::SouthEast:
      return GDK_WINDOW_EDGE_SOUTH_EAST;
    case ResizeEdge::SouthWest:
      return GDK_WINDOW_EDGE_SOUTH_WEST;
  }
  // Reached only for a value outside the enumerators.
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

std::filesystem::path documents_folder() {
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  std::error_code ignored;
  // Falls back to the home folder when no Documents folder is configured or it does not exist.
  if (documents != nullptr && std::filesystem::is_directory(documents, ignored)) return documents;
  return g_get_home_dir();
}

// Opens the dialog where `default_path` points: a folder, a file to select, or (to save) a name.
void apply_default_path(GtkFileChooser* chooser, GtkFileChooserAction action,
                        const std::string& default_path) {
  std::error_code ignored;
  const std::filesystem::path path(default_path);
  // An existing folder opens as itself in every dialog kind.
  if (!default_path.empty() && std::filesystem::is_directory(path, ignored)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  const std::filesystem::path parent = path.parent_path();
  const bool has_parent = !parent.empty() && std::filesystem::is_directory(parent, ignored);
  // Saving opens the path's folder, or the Documents folder when that is missing, and proposes its
  // file name. "/tmp/x/report.pdf" with /tmp/x present opens /tmp/x with "report.pdf"; an empty
  // path opens Documents with no name.
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_current_folder(chooser,
                                        (has_parent ? parent : documents_folder()).c_str());
    if (!default_path.empty()) gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
  } else if (!default_path.empty() && std::filesystem::exists(path, ignored)) {
    gtk_file_chooser_set_filename(chooser, path.c_str());
  } else if (has_parent) {
    gtk_file_chooser_set_current_folder(chooser, parent.c_str());
  }
}

// The window and its web view, the bridge between them and the backend, and the smoke test.
class Shell {
 public:
  // Throws Failure when the worker pool cannot be created.
  Shell(Installation& app, GtkWindow* window, const DesktopOptions& options);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Loads the client and runs the event loop until the window closes or the smoke test ends.
  int run();

 private:
  // A backend command on its way through the worker pool and back.
  struct Call {
    // Owned by the pool until a worker takes it, then by deliver, which frees it on the GTK
    // thread.
    Shell* shell;
    BridgeMessage message;
    Reply reply;
  };
  // A file dialog waiting for the person's choice.
  struct PendingDialog {
    // Allocated in show_file_dialog and freed in on_dialog_response once the person answers.
    Shell* shell;
    json id;
    bool multiple;
  };

  WebKitWebView* create_web_view();
  void on_message(const json& message);
  // True when `message` named a window or dialog command (answered, or answered when it closes).
  bool run_native_command(const BridgeMessage& message);
  void show_file_dialog(const BridgeMessage& message, GtkFileChooserAction action,
                        const DialogOptions& options);
  void start_pointer_drag(const std::optional<ResizeEdge>& edge);
  void answer(const json& id, const Reply& reply);
  void check_smoke_test();
  void take_screenshot();
  void finish_smoke_test(int status, const std::string& message);

  static void run_on_worker(gpointer call, gpointer);  // worker thread
  static gboolean deliver(gpointer call);
  static void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer pending);

  Installation& app_;
  GtkWindow* window_;
  WebKitWebView* view_ = nullptr;  // owned by the window
  GThreadPool* pool_ = nullptr;
  const DesktopOptions options_;
  bool window_alive_ = true;  // false once the window has been destroyed
  bool accepting_ = true;     // false once the event loop has ended: no calls, no answers
  bool loaded_ = false;       // the entry page has finished loading
  // Together with loaded_, the condition check_smoke_test waits for.
  bool started_ = false;      // a `startup` call has returned successfully
  double started_after_ = 0;  // seconds from the program's start to that answer
  bool smoke_test_done_ = false;
  // The value run returns once the event loop ends.
  int exit_status_ = 0;
  // Each timer id is 0 when no timer is pending, so the destructor removes only live sources.
  guint smoke_test_timer_ = 0;
  guint screenshot_timer_ = 0;
};

Shell::Shell(Installation& app, GtkWindow* window, const DesktopOptions& options)
    : app_(app), window_(window), options_(options), exit_status_(options.smoke_test ? 1 : 0) {
  GError* error = nullptr;
  // The pool's free function deletes the Calls that are still queued when the pool is freed, so no
  // Call leaks.
  pool_ = g_thread_pool_new_full(
      run_on_worker, nullptr, [](gpointer call) { delete static_cast<Call*>(call); },
      kWorkerThreads, FALSE, &error);
  if (pool_ == nullptr) throw Failure(take_message(error));
  view_ = create_web_view();
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // Destroying the window ends the event loop, unless it happens from the destructor after the
  // loop is over.
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<Shell*>(self)->window_alive_ = false;
                     if (gtk_main_level() > 0) gtk_main_quit();  // not when the shell ends it
                   }),
                   this);
}

Shell::~Shell() {
  // Timers are removed first so that no callback can reach this Shell after it is gone.
  if (smoke_test_timer_ != 0) g_source_remove(smoke_test_timer_);
  if (screenshot_timer_ != 0) g_source_remove(screenshot_timer_);
  // Drops queued calls and waits for those already running.
  if (pool_ != nullptr) g_thread_pool_free(pool_, TRUE, TRUE);
  if (window_alive_) gtk_widget_destroy(GTK_WIDGET(window_));
}

WebKitWebView* Shell::create_web_view() {
  // The view's storage (the client's preferences) lives in the data folder, beside rental.db.
  const std::filesystem::path storage = std::filesystem::absolute(app_.data_folder()) / "webview";
  Owned<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
      "base-data-directory", storage.c_str(), "base-cache-directory", (storage / "cache").c_str(),
      nullptr));
  Owned<WebKitWebContext> context(
      webkit_web_context_new_with_website_data_manager(data_manager.get()));
  webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context.get(), kScheme, serve_asset, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  Owned<WebKitUserContentManager> content(webkit_user_content_manager_new());
  const std::string signal = std::string("script-message-received::") + kBridgeHandlerName;
  g_signal_connect(
      content.get(), signal.c_str(),
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
        // A value that cannot become JSON text arrives as "" and parses to a discarded value
        // instead of throwing; on_message then decides whether it can be answered.
        char* text = jsc_value_to_json(webkit_javascript_result_get_js_value(result), 0);
        const json message = json::parse(text != nullptr ? text : "", nullptr, false);
        g_free(text);
        static_cast<Shell*>(self)->on_message(message);
      }),
      this);
  // Registering the handler is what lets the page post to kBridgeHandlerName; the signal above
  // then receives each message.
  webkit_user_content_manager_register_script_message_handler(content.get(), kBridgeHandlerName);

  Owned<WebKitSettings> settings(
      WEBKIT_SETTINGS(g_object_new(WEBKIT_TYPE_SETTINGS, "enable-developer-extras", kDeveloperBuild,
                                   "enable-write-console-messages-to-stdout", kDeveloperBuild,
                                   "javascript-can-open-windows-automatically", FALSE, nullptr)));

  WebKitWebView* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "user-content-manager",
                   content.get(), "settings", settings.get(), nullptr));

  // Only the application's own pages: no links out, no new windows, no dropped files.
  g_signal_connect(
      view, "decide-policy",
      G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                     gpointer) -> gboolean {
        // Requests for new windows are always refused.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
          webkit_policy_decision_ignore(decision);
          return TRUE;
        }
        // Other decisions, such as responses, keep WebKit's default handling.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // A navigation request without a URI is refused along with foreign ones.
        if (uri != nullptr && is_allowed_navigation(uri)) {
          webkit_policy_decision_use(decision);
        } else {
          webkit_policy_decision_ignore(decision);
        }
        return TRUE;
      }),
      nullptr);
  // In release builds the handler claims the event, so no context menu appears.
  if (!kDeveloperBuild) {
    g_signal_connect(view, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                    WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                     nullptr);
  }
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     // Only a finished load counts; earlier load stages are ignored.
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     static_cast<Shell*>(self)->loaded_ = true;
                     static_cast<Shell*>(self)->check_smoke_test();
                   }),
                   this);
  g_signal_connect(view, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char* uri, GError* error,
                                  gpointer self) -> gboolean {
                     Shell& shell = *static_cast<Shell*>(self);
                     if (shell.options_.smoke_test) {
                       shell.finish_smoke_test(1, std::string("the web client did not load (") +
                                                      uri + "): " + error->message);
                     }
                     // FALSE leaves WebKit's own handling of the failure in place.
                     return FALSE;
                   }),
                   this);
  // A crashed page would leave a blank window; start it again (the backend kept everything).
  g_signal_connect(
      view, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer self) {
        Shell& shell = *static_cast<Shell*>(self);
        if (shell.options_.smoke_test) {
          shell.finish_smoke_test(1, "the web process ended unexpectedly");
        } else {
          // Outside a smoke test the page is reloaded; inside one, a crash ends the test as
          // failed.
          webkit_web_view_reload(view);
        }
      }),
      this);
  return view;
}

int Shell::run() {
  // The load is started before the window is shown, and the smoke test's deadline counts from
  // here.
  webkit_web_view_load_uri(view_, kEntryPage);
  gtk_widget_show_all(GTK_WIDGET(window_));
  if (options_.smoke_test) {
    smoke_test_timer_ = g_timeout_add_seconds(
        kSmokeTestLimitSeconds,
        [](gpointer self) -> gboolean {
          Shell& shell = *static_cast<Shell*>(self);
          shell.smoke_test_timer_ = 0;
          // The message tells which stage was missed: the page never finished loading, or it
          // loaded but startup never returned successfully.
          shell.finish_smoke_test(1, shell.loaded_
                                         ? "the web client's startup call did not return "
                                           "within 30 seconds"
                                         : "the web client did not load within 30 seconds");
          return G_SOURCE_REMOVE;
        },
        this);
  }
  gtk_main();
  // Answers still on their way are dropped; calls still waiting for a worker are not run.
  accepting_ = false;
  g_thread_pool_free(pool_, TRUE, TRUE);
  pool_ = nullptr;
  return exit_status_;
}

void Shell::on_message(const json& message) {
  // Once the loop has ended, incoming messages are neither run nor answered.
  if (!accepting_) return;
  std::optional<BridgeMessage> parsed = parse_bridge_message(message);
  if (!parsed) return;  // no id: nobody to answer
  // A message with an id but a parse error is answered with that error and not run.
  if (!parsed->error.empty()) {
    answer(parsed->id, Reply::failure(parsed->error));
    return;
  }
  // Window and dialog commands run here on the GTK thread; everything else goes to the worker
  // pool.
  if (run_native_command(*parsed)) return;
  GError* error = nullptr;
  auto* call = new Call{this, std::move(*parsed), {}};
  // When the push fails, the Call is freed here and the page gets the pool's error.
  if (!g_thread_pool_push(pool_, call, &error)) {
    const json id = call->message.id;
    delete call;
    answer(id, Reply::failure(take_message(error)));
  }
}

void Shell::run_on_worker(gpointer data, gpointer) {
  auto* call = static_cast<Call*>(data);
  // Runs on a worker thread, so it must not touch GTK. A nullopt from run_command means no such
  // command and becomes "Unknown command".
  call->reply =
      run_command(call->shell->app_, call->message.command, call->message.args, kLocalClient)
          .value_or(Reply::failure("Unknown command"));
  // Hands the finished Call back to the GTK thread's main loop.
  g_idle_add(deliver, call);
}

gboolean Shell::deliver(gpointer data) {
  std::unique_ptr<Call> call(static_cast<Call*>(data));
  Shell& shell = *call->shell;
  shell.answer(call->message.id, call->reply);
  // Only the first successful startup fixes started_after_; later ones leave the cold-start figure
  // alone.
  if (shell.accepting_ && is_successful_startup(call->message, call->reply)) {
    if (!shell.started_) {
      shell.started_after_ =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - kProgramStart).count();
    }
    shell.started_ = true;
    shell.check_smoke_test();
  }
  return G_SOURCE_REMOVE;
}

void Shell::answer(const json& id, const Reply& reply) {
  // Answers are dropped after the loop ends or once the window is gone, since the view then no
  // longer exists.
  if (!accepting_ || !window_alive_) return;
  // The answer reaches the page as a script built by reply_script and evaluated in the view,
  // without waiting for a result.
  const std::string script = reply_script(id, reply);
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

bool Shell::run_native_command(const BridgeMessage& message) {
  const std::string& command = message.command;
  try {
    if (command == "window_minimize") {
      gtk_window_iconify(window_);
    } else if (command == "window_toggle_maximize") {
      if (gtk_window_is_maximized(window_)) {
        gtk_window_unmaximize(window_);
      } else {
        gtk_window_maximize(window_);
      }
    } else if (command == "window_is_maximized") {
      // Answered here with the current state, so it skips the generic success answer at the end.
      answer(message.id, Reply::success(static_cast<bool>(gtk_window_is_maximized(window_))));
      return true;
    } else if (command == "window_close") {
      // Answered before closing, because closing destroys the window and after that answer drops
      // everything.
      answer(message.id, Reply::success(nullptr));
      gtk_window_close(window_);
      return true;
    } else if (command == "window_start_drag") {
      start_pointer_drag(std::nullopt);
    } else if (command == "window_start_resize") {
      start_pointer_drag(parse_resize_direction(message.args));
    } else if (command == "dialog_open") {
      const DialogOptions options = parse_dialog_options(message.args);
      show_file_dialog(
          message,
          options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
          options);
      // Returning without an answer: on_dialog_response sends it once the person chooses or
      // cancels.
      return true;  // answered when the dialog closes
    } else if (command == "dialog_save") {
      show_file_dialog(message, GTK_FILE_CHOOSER_ACTION_SAVE, parse_dialog_options(message.args));
      return true;
    } else {
      return false;
    }
  } catch (const Failure& failure) {
    // Parse failures in the arguments, such as a bad direction or bad dialog options, are answered
    // as failures.
    answer(message.id, Reply::failure(failure));
    return true;
  }
  // Reached by the commands that do not answer for themselves: minimise, maximise toggle, drag and
  // resize.
  answer(message.id, Reply::success(nullptr));
  return true;
}

// Hands the pointer's current press to the window manager, which then moves or resizes the
// window until the button is released.
void Shell::start_pointer_drag(const std::optional<ResizeEdge>& edge) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_)));
  GdkDevice* pointer = gdk_seat_get_pointer(seat);
  // With no pointer device the request does nothing, though the page is still answered with
  // success.
  if (pointer == nullptr) return;
  int x = 0;
  int y = 0;
  // Screen coordinates of the pointer, used as the point where the window manager's drag starts.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  if (edge) {
    gtk_window_begin_resize_drag(window_, gdk_edge(*edge), GDK_BUTTON_PRIMARY, x, y,
                                 GDK_CURRENT_TIME);
  } else {
    gtk_window_begin_move_drag(window_, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
  }
}

void Shell::show_file_dialog(const BridgeMessage& message, GtkFileChooserAction action,
                             const DialogOptions& options) {
  const bool saving = action == GTK_FILE_CHOOSER_ACTION_SAVE;
  const char* default_title = saving                                            ? "Save File"
                              : action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "Select Folder"
                                                                                : "Open File";
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      options.title.empty() ? default_title : options.title.c_str(), window_, action,
      saving                                            ? "_Save"
      : action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "_Select"
                                                        : "_Open",
      "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // Local files only, so every choice can be returned as a file system path.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // Multiple selection applies only when opening; a save dialog always returns one name.
  const bool multiple = options.multiple && !saving;
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  // Only a save dialog asks before overwriting an existing file.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, saving);
  for (const FileFilter& filter : options.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& pattern : filter.patterns) {
      gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the filter
  }
  apply_default_path(chooser, action, options.default_path);
  // The dialog created above stays alive until its response, where it is unreferenced.
  auto* pending = new PendingDialog{this, message.id, multiple};
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void Shell::on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  // A cancelled dialog answers null. With multiple selection an accepted dialog answers an array,
  // and a single choice answers one path.
  json chosen = nullptr;  // cancelled
  if (response == GTK_RESPONSE_ACCEPT) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (pending->multiple) {
      chosen = json::array();
      GSList* names = gtk_file_chooser_get_filenames(chooser);
      for (GSList* name = names; name != nullptr; name = name->next) {
        chosen.push_back(static_cast<const char*>(name->data));
      }
      g_slist_free_full(names, g_free);
    } else if (char* name = gtk_file_chooser_get_filename(chooser)) {
      chosen = name;
      g_free(name);
    }
  }
  pending->shell->answer(pending->id, Reply::success(std::move(chosen)));
  // Releases the reference created by gtk_file_chooser_native_new in show_file_dialog.
  g_object_unref(dialog);
}

void Shell::check_smoke_test() {
  // Called from both load-finished and deliver, so it waits until both have happened, whichever
  // comes first. It also returns early once the test is done or a screenshot is already pending.
  if (!options_.smoke_test || smoke_test_done_ || screenshot_timer_ != 0 || !loaded_ || !started_) {
    return;
  }
  // Without a screenshot path, the test passes as soon as the page has loaded and startup has
  // returned.
  if (options_.screenshot.empty()) {
    finish_smoke_test(0, "");
    return;
  }
  screenshot_timer_ = g_timeout_add(
      kScreenshotDelayMilliseconds,
      [](gpointer self) -> gboolean {
        static_cast<Shell*>(self)->screenshot_timer_ = 0;
        static_cast<Shell*>(self)->take_screenshot();
        return G_SOURCE_REMOVE;
      },
      this);
}

void Shell::take_screenshot() {
  // The snapshot is asynchronous; its callback writes the PNG and ends the test either way.
  webkit_web_view_get_snapshot(
      view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer self) {
        Shell& shell = *static_cast<Shell*>(self);
        GError* error = nullptr;
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (surface == nullptr) {
          shell.finish_smoke_test(1, "the screenshot failed: " + take_message(error));
          return;
        }
        const cairo_status_t status =
            cairo_surface_write_to_png(surface, shell.options_.screenshot.c_str());
        cairo_surface_destroy(surface);
        if (status != CAIRO_STATUS_SUCCESS) {
          shell.finish_smoke_test(1, "the screenshot could not be written to " +
                                         shell.options_.screenshot.string() + ": " +
                                         cairo_status_to_string(status));
          return;
        }
        shell.finish_smoke_test(0, "");
      },
      this);
}

void Shell::finish_smoke_test(int status, const std::string& message) {
  // Only the first outcome counts, so a late timer or a load failure after a pass cannot change
  // the status.
  if (smoke_test_done_) return;
  smoke_test_done_ = true;
  exit_status_ = status;
  if (status == 0) {
    char seconds[32];
    // The cold-start time is printed with three decimals, e.g. 1.234 s.
    std::snprintf(seconds, sizeof seconds, "%.3f", started_after_);
    std::cout << "Smoke test passed: the web client loaded and its startup call returned "
              << seconds << " s after the program started." << std::endl;
  } else {
    std::cerr << "Smoke test failed: " << message << std::endl;
  }
  // Ends gtk_main in Shell::run, which then returns exit_status_.
  gtk_main_quit();
}

}  // namespace

std::optional<std::string> connect_display() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // An unset variable and an empty one both count as missing; the check fails only when both are
  // missing.
  if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0')) {
    return "neither DISPLAY nor WAYLAND_DISPLAY is set";
  }
  // Set before gtk_init_check so the window's class is in place before any window exists.
  g_set_prgname("korvel-rental");  // the window's class, matched by the desktop entry
  g_set_application_name(kWindowTitle);
  if (!gtk_init_check(nullptr, nullptr)) return "the display could not be opened";
  return std::nullopt;
}

int run_desktop(Config config, const DesktopOptions& options) {
  // If Installation::open or the Shell constructor throws, the unique_ptr destroys the window.
  std::unique_ptr<GtkWidget, WidgetDestroy> window(GTK_WIDGET(create_main_window()));
  std::unique_ptr<Installation> app = Installation::open(std::move(config));
  Shell shell(*app, GTK_WINDOW(window.get()), options);
  // Released only after the Shell is built; from then on the Shell's destructor destroys the
  // window if it is still alive.
  window.release();  // the shell has it now
  return shell.run();
}

}  // namespace korvel
