// The windows on Linux: WebKitGTK windows run by GTK's loop on the main thread, and GTK's own open
// dialog. Without WebKitGTK at build time there are none, and the program serves only.

#include "platform/window.hpp"

#ifdef VRN_HAVE_WEBKIT

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cctype>
#include <csignal>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/signals.hpp"

namespace vrn {

namespace {

// One open-dialog request, shared by the waiting server thread and the GTK thread.
struct DialogCall {
    OpenDialogOptions options;
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    OpenDialogResult result;

    void finish(OpenDialogResult r) {
        {
            std::lock_guard lock(mutex);
            if (done) return;
            result = std::move(r);
            done = true;
        }
        answered.notify_all();
    }
};

using DialogRef = std::shared_ptr<DialogCall>;

struct Windows {
    std::mutex mutex;
    bool running = false;
    std::string main_label;  // set before the loop runs
    // Requests not answered yet; answered as not shown when the window loop ends.
    std::vector<DialogRef> dialogs;
    WebKitWebContext* context = nullptr;
    std::map<std::string, GtkWidget*> open;  // by label; touched on the GTK thread only
};

Windows& windows() {
    static Windows w;
    return w;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* label = static_cast<std::string*>(data);
    windows().open.erase(*label);
    const bool main = *label == windows().main_label;
    delete label;
    if (main) gtk_main_quit();
}

// A window's spec with its texts held, for the trip to the GTK thread.
struct OpenRequest {
    std::string label;
    std::string title;
    WindowSpec spec;
    std::string url;
};

OpenRequest open_request(const WindowSpec& spec, const std::string& url) {
    return {std::string(spec.label), std::string(spec.title), spec, url};
}

// Runs on the GTK thread.
void open_or_present(const OpenRequest& request) {
    Windows& w = windows();
    const std::string& label = request.label;
    if (auto it = w.open.find(label); it != w.open.end()) {
        gtk_window_present(GTK_WINDOW(it->second));
        return;
    }
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(win), request.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(win), request.spec.width, request.spec.height);
    GdkGeometry geometry{};
    geometry.min_width = request.spec.min_width;
    geometry.min_height = request.spec.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    GtkWidget* view = webkit_web_view_new_with_context(w.context);
    gtk_container_add(GTK_CONTAINER(win), view);
    g_signal_connect(win, "destroy", G_CALLBACK(on_destroy), new std::string(label));
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), request.url.c_str());
    gtk_widget_show_all(win);
    w.open[label] = win;
}

gboolean open_on_gtk_thread(gpointer data) {
    auto* request = static_cast<OpenRequest*>(data);
    open_or_present(*request);
    delete request;
    return G_SOURCE_REMOVE;
}

void delete_dialog_ref(gpointer data) { delete static_cast<DialogRef*>(data); }
void delete_dialog_ref_closure(gpointer data, GClosure*) { delete_dialog_ref(data); }

// GTK matches patterns case-sensitively; map files come from Windows, where ".PNG" is ".png".
std::string any_case_pattern(std::string_view extension) {
    if (extension == "*" || extension.empty()) return "*";
    std::string pattern = "*.";
    for (const char c : extension) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80 && std::isalpha(u)) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(u));
            pattern += static_cast<char>(std::toupper(u));
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            pattern += '?';  // a glob character in a name matches itself loosely rather than widely
        } else {
            pattern += c;
        }
    }
    return pattern;
}

// Paths are UTF-8 on Linux, the program's own form of them, so they pass as they are.
void start_at(GtkFileChooser* chooser, const std::string& path) {
    if (path.empty()) return;
    const std::filesystem::path p{std::string(path)};
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
    } else if (std::filesystem::exists(p, ec)) {
        gtk_file_chooser_set_filename(chooser, path.c_str());
    } else if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path(), ec)) {
        gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
    }
}

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    OpenDialogResult result;
    result.shown = true;
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* it = files; it; it = it->next) {
            result.paths.emplace_back(static_cast<const char*>(it->data));
            g_free(it->data);
        }
        g_slist_free(files);
    }
    (*static_cast<DialogRef*>(data))->finish(std::move(result));
    // The dialog's last reference; its handler data goes with it.
    g_object_unref(dialog);
}

// Runs on the GTK thread; answers through the response handler.
gboolean show_dialog_on_gtk_thread(gpointer data) {
    const DialogRef& call = *static_cast<DialogRef*>(data);
    const OpenDialogOptions& o = call->options;
    GtkWindow* parent = nullptr;
    if (auto it = windows().open.find(windows().main_label); it != windows().open.end()) {
        parent = GTK_WINDOW(it->second);
    }
    const bool folders = o.directory;
    const std::string title = !o.title.empty() ? o.title : folders ? "Open folder" : "Open";
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        title.c_str(), parent, folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
        folders ? "_Select" : "_Open", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, o.multiple ? TRUE : FALSE);
    // Filters hide folders in folder mode, so they apply to files only.
    if (!folders) {
        for (const FileFilter& f : o.filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, f.name.c_str());
            for (const std::string& ext : f.extensions)
                gtk_file_filter_add_pattern(filter, any_case_pattern(ext).c_str());
            gtk_file_chooser_add_filter(chooser, filter);
        }
    }
    start_at(chooser, o.default_path);
    g_signal_connect_data(native, "response", G_CALLBACK(on_dialog_response), new DialogRef(call),
                          delete_dialog_ref_closure, GConnectFlags{});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
    return G_SOURCE_REMOVE;
}

gboolean quit_on_signal(gpointer) {
    gtk_main_quit();
    return G_SOURCE_CONTINUE;
}

}  // namespace

bool native_window_built() { return true; }

bool connect_window_system() { return gtk_init_check(nullptr, nullptr); }

// GTK's own display is the only way to show a page here: `elsewhere` is never asked.
bool run_main_window(const WindowSpec& spec, const std::string& url, const std::filesystem::path& profile_dir,
                     const ShowPageElsewhere&) {
    if (!connect_window_system()) return false;
    Windows& w = windows();
    w.main_label = std::string(spec.label);
    // Paths on Linux are UTF-8 bytes as they stand, as GLib takes them.
    const std::string data = (profile_dir / "data").string();
    const std::string cache = (profile_dir / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                        "base-cache-directory", cache.c_str(), nullptr);
    w.context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    open_or_present(open_request(spec, url));
    {
        std::lock_guard lock(w.mutex);
        w.running = true;
    }
    // A termination request (Ctrl+C, SIGTERM, a hang-up) ends the window's loop, so that the
    // program shuts down in order, as it does without a window.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) g_unix_signal_add(sig, quit_on_signal, nullptr);
    if (!platform::termination_requested()) gtk_main();
    std::vector<DialogRef> unanswered;
    {
        std::lock_guard lock(w.mutex);
        w.running = false;
        unanswered.swap(w.dialogs);
    }
    // Nobody is left to answer them; the waiting threads must not hang the shutdown.
    for (const DialogRef& call : unanswered) call->finish({});
    return true;
}

bool show_window(const WindowSpec& spec, const std::string& url) {
    Windows& w = windows();
    std::lock_guard lock(w.mutex);
    if (!w.running) return false;
    g_idle_add(open_on_gtk_thread, new OpenRequest(open_request(spec, url)));
    return true;
}

// Without a web view the main window never runs: the page was opened elsewhere once, and
// show_window opens nothing.
bool windows_are_browser_pages() { return false; }

OpenDialogResult open_dialog(const OpenDialogOptions& options) {
    Windows& w = windows();
    auto call = std::make_shared<DialogCall>();
    call->options = options;
    {
        std::lock_guard lock(w.mutex);
        if (!w.running) return {};
        w.dialogs.push_back(call);
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, show_dialog_on_gtk_thread, new DialogRef(call), delete_dialog_ref);
    }
    OpenDialogResult result;
    {
        std::unique_lock lock(call->mutex);
        call->answered.wait(lock, [&] { return call->done; });
        result = std::move(call->result);
    }
    std::lock_guard lock(w.mutex);
    std::erase(w.dialogs, call);
    return result;
}

}  // namespace vrn

#else

namespace vrn {

bool native_window_built() { return false; }

bool connect_window_system() { return false; }

bool run_main_window(const WindowSpec&, const std::string&, const std::filesystem::path&, const ShowPageElsewhere&) {
    return false;
}

bool show_window(const WindowSpec&, const std::string&) { return false; }

bool windows_are_browser_pages() { return false; }

OpenDialogResult open_dialog(const OpenDialogOptions&) { return {}; }

}  // namespace vrn

#endif
