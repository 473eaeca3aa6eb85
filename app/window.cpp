/*
 * Opens GTK windows that each hold a WebKit view, keyed by label, and runs the GTK loop until the
 * main one is destroyed. run_main_window creates the web context the views share, opens the main
 * window and then sets `running`. Only from then on does show_window accept requests, which it
 * queues as idle callbacks so that widgets are created on the GTK thread. Without VRN_HAVE_WEBKIT
 * the functions defined here just return false.
 */
#include "app/window.hpp"

#include "app/startup.hpp"

#ifdef VRN_HAVE_WEBKIT

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <mutex>

namespace vrn {

namespace {

struct Windows {
    // Guards `running` alone, the one field other threads read through show_window.
    std::mutex mutex;
    bool running = false;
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
    // Compared before the delete, since `label` is the heap string that open_or_present attached
    // to this window's signal.
    const bool main = *label == main_window.label;
    delete label;
    if (main) gtk_main_quit();
}

// Runs on the GTK thread.
void open_or_present(const WindowConfig& config, const std::string& url) {
    Windows& w = windows();
    const std::string label(config.label);
    // A label that is already open is only brought forward; its view stays where it is and `url`
    // goes unused.
    if (auto it = w.open.find(label); it != w.open.end()) {
        gtk_window_present(GTK_WINDOW(it->second));
        return;
    }
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    const std::string title(config.title);
    gtk_window_set_title(GTK_WINDOW(win), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(win), config.width, config.height);
    GdkGeometry geometry{};
    geometry.min_width = config.min_width;
    geometry.min_height = config.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    GtkWidget* view = webkit_web_view_new_with_context(w.context);
    gtk_container_add(GTK_CONTAINER(win), view);
    g_signal_connect(win, "destroy", G_CALLBACK(on_destroy), new std::string(label));
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
    gtk_widget_show_all(win);
    w.open[label] = win;
}

struct OpenRequest {
    // Not a copy: the configuration must outlive the idle callback that reads it.
    const WindowConfig* config;
    std::string url;
};

gboolean open_on_gtk_thread(gpointer data) {
    auto* request = static_cast<OpenRequest*>(data);
    open_or_present(*request->config, request->url);
    delete request;
    // Makes the callback run once; a second run would read the deleted request.
    return G_SOURCE_REMOVE;
}

}  // namespace

bool native_window_built() { return true; }

bool run_main_window(const std::string& url, const std::filesystem::path& profile_dir) {
    if (!gtk_init_check(nullptr, nullptr)) return false;
    Windows& w = windows();
    const std::string data = (profile_dir / "data").string();
    const std::string cache = (profile_dir / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    w.context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    open_or_present(main_window, url);
    {
        std::lock_guard lock(w.mutex);
        // Set before the loop starts: a request queued in between waits until gtk_main dispatches
        // it.
        w.running = true;
    }
    gtk_main();
    {
        std::lock_guard lock(w.mutex);
        w.running = false;
    }
    return true;
}

bool show_window(const WindowConfig& config, const std::string& url) {
    Windows& w = windows();
    // Held across the queueing too, so `running` cannot turn false between the check and
    // g_idle_add.
    std::lock_guard lock(w.mutex);
    if (!w.running) return false;
    g_idle_add(open_on_gtk_thread, new OpenRequest{&config, url});
    return true;
}

}  // namespace vrn

#else

namespace vrn {

bool native_window_built() { return false; }

bool run_main_window(const std::string&, const std::filesystem::path&) { return false; }

bool show_window(const WindowConfig&, const std::string&) { return false; }

}  // namespace vrn

#endif
