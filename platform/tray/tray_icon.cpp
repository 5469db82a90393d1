/*
 * Shows the tray icon in two ways from one set of options: a StatusNotifierItem object on the
 * session bus with its menu served through dbusmenu, and a deprecated GtkStatusIcon with a GTK
 * menu shown whenever the item is not registered with a watcher. The constructor builds the
 * dbusmenu tree and registers the item object, then asks for a per-process bus name and watches
 * the watcher; registration is attempted only once the name is owned and the watcher is present. A
 * successful registration hides the fallback icon, while a failed one, a vanished watcher or a
 * missing bus shows it. Clicks and menu choices from either path reach the same on_icon and
 * on_menu callbacks, and install_tray ties the Tray's lifetime to the main window's GTK object.
 */
#include "tray/tray_icon.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <map>
#include <stdexcept>

#include "core/app.hpp"

namespace quillora::platform {
namespace {

// The item and its menu are registered at these object paths; the Menu property hands kMenuPath to
// hosts.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
// Used both as the watcher's bus name and as its interface name in try_register.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// The item's side of the StatusNotifierItem protocol.
constexpr const char* kItemInterface = R"XML(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)XML";

// The static callbacks receive `this` as user data, so the destructor removes every watch,
// ownership and registration before the object goes.
class Tray {
 public:
  explicit Tray(TrayOptions options) : options_(std::move(options)) {
    // For icon_size 32 the icon must hold 32 * 32 * 4 = 4096 bytes; sizes of zero or below are
    // refused by the check that follows.
    const std::size_t expected = static_cast<std::size_t>(options_.icon_size) * options_.icon_size * 4;
    if (options_.icon_size <= 0 || options_.icon.size() != expected)
      throw std::runtime_error("the tray icon is not RGBA");
    build_menu_server();
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // The check on bus_ comes first, so export_item runs only with a bus; if either fails, no name
    // is owned or watched and the XEmbed icon stays for the Tray's whole life.
    if (!bus_ || !export_item()) {
      show_fallback(true);  // no session bus: the XEmbed icon is all there is
      return;
    }
    // The process id keeps instances apart: process 4242 asks for
    // "org.kde.StatusNotifierItem-4242-1".
    bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    // With DO_NOT_QUEUE a name already held elsewhere calls name_lost rather than waiting;
    // name_acquired leads to try_register.
    owner_id_ = g_bus_own_name_on_connection(bus_, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                             &Tray::name_acquired, &Tray::name_lost, this, nullptr);
    // GIO calls exactly one of the two handlers once watching starts, so a desktop without a
    // watcher reaches watcher_vanished and shows the fallback icon.
    watch_id_ = g_bus_watch_name_on_connection(bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                               &Tray::watcher_appeared, &Tray::watcher_vanished, this, nullptr);
  }

  // Callbacks are cut off first; then the pending RegisterStatusNotifierItem call is cancelled, so
  // `registered` later sees G_IO_ERROR_CANCELLED and leaves `this` alone.
  ~Tray() {
    if (watch_id_) g_bus_unwatch_name(watch_id_);
    if (owner_id_) g_bus_unown_name(owner_id_);
    if (object_id_) g_dbus_connection_unregister_object(bus_, object_id_);
    if (cancel_) {
      g_cancellable_cancel(cancel_);
      g_object_unref(cancel_);
    }
    if (bus_) g_object_unref(bus_);
    if (menu_server_) g_object_unref(menu_server_);
    if (menu_root_) g_object_unref(menu_root_);
    // GtkStatusIcon is deprecated in GTK 3; these macros only silence the warnings.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (status_icon_) g_object_unref(status_icon_);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (gtk_menu_) gtk_widget_destroy(gtk_menu_);
  }

  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

 private:
  // --- the menu, exported through dbusmenu for StatusNotifier hosts ---
  void build_menu_server() {
    // The root is never shown itself; hosts display its children, one for each entry of
    // options_.menu.
    menu_root_ = dbusmenu_menuitem_new();
    for (const auto& entry : options_.menu) {
      DbusmenuMenuitem* item = dbusmenu_menuitem_new();
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, entry.label.c_str());
      dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled);
      // dbusmenu's numeric item id maps to the entry's own id, since the activation handler
      // receives only the item.
      menu_ids_[dbusmenu_menuitem_get_id(item)] = entry.id;
      g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(&Tray::menu_item_activated), this);
      dbusmenu_menuitem_child_append(menu_root_, item);
      // Drops the local reference; the item stays reachable as a child of the root.
      g_object_unref(item);
    }
    menu_server_ = dbusmenu_server_new(kMenuPath);
    dbusmenu_server_set_root(menu_server_, menu_root_);
  }

  static void menu_item_activated(DbusmenuMenuitem* item, guint, gpointer data) {
    auto* self = static_cast<Tray*>(data);
    // Ids not in the map, or a missing on_menu, are ignored.
    auto found = self->menu_ids_.find(dbusmenu_menuitem_get_id(item));
    if (found != self->menu_ids_.end() && self->options_.on_menu) self->options_.on_menu(found->second);
  }

  // --- the StatusNotifierItem object ---
  bool export_item() {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemInterface, nullptr);
    // node->interfaces[0] below is the one interface the XML declares.
    if (!node) return false;
    // set_property is null because every property in kItemInterface is read-only.
    static const GDBusInterfaceVTable vtable = {&Tray::method_call, &Tray::get_property, nullptr, {}};
    object_id_ =
        g_dbus_connection_register_object(bus_, kItemPath, node->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    // Zero means GDBus refused the object, which sends the constructor to the fallback icon.
    return object_id_ != 0;
  }

  // Rebuilt on each IconPixmap read, as a single pixmap of icon_size by icon_size.
  GVariant* icon_pixmaps() const {
    // ARGB32 in network byte order, as the protocol wants.
    std::vector<guint8> argb(options_.icon.size());
    for (std::size_t i = 0; i < argb.size(); i += 4) {
      // A pixel R,G,B,A = 10,20,30,255 is written as 255,10,20,30.
      argb[i] = options_.icon[i + 3];
      argb[i + 1] = options_.icon[i];
      argb[i + 2] = options_.icon[i + 1];
      argb[i + 3] = options_.icon[i + 2];
    }
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    // g_variant_new_fixed_array copies the bytes, so the local vector may go when the function
    // returns.
    g_variant_builder_add(&builder, "(ii@ay)", options_.icon_size, options_.icon_size,
                          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
    return g_variant_builder_end(&builder);
  }

  // Answers each property read from kItemInterface; any other name gets an UnknownProperty error.
  static GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                GError** error, gpointer data) {
    auto* self = static_cast<Tray*>(data);
    const std::string property = name;
    if (property == "Category") return g_variant_new_string("ApplicationStatus");
    if (property == "Id") return g_variant_new_string(self->options_.id.c_str());
    if (property == "Title") return g_variant_new_string(self->options_.title.c_str());
    if (property == "Status") return g_variant_new_string("Active");
    if (property == "WindowId") return g_variant_new_int32(0);
    // With every icon name empty, IconPixmap is the only icon offered.
    if (property == "IconThemePath" || property == "IconName" || property == "OverlayIconName" ||
        property == "AttentionIconName")
      return g_variant_new_string("");
    if (property == "IconPixmap") return self->icon_pixmaps();
    if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap")
      return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
    // False tells hosts the item takes activation itself, with the menu found through the Menu
    // property.
    if (property == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (property == "Menu") return g_variant_new_object_path(kMenuPath);
    if (property == "ToolTip") {
      // Hosts show the title above the text: the first line is the title, the rest the text.
      const std::string& tooltip = self->options_.tooltip;
      const auto feed = tooltip.find('\n');
      // "Notes\n3 unread" gives title "Notes" and text "3 unread"; with no line feed the whole
      // tooltip is the title and the text is empty.
      const std::string title = tooltip.substr(0, feed);
      const std::string text = feed == std::string::npos ? "" : tooltip.substr(feed + 1);
      // The tooltip's icon name and pixmaps are empty, so it carries no icon.
      return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                           title.c_str(), text.c_str());
    }
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
    return nullptr;
  }

  static void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Tray*>(data);
    const std::string name = method;
    // Every method has no results, so the call is answered at once, before any callback runs.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (name == "Scroll") return;
    gint32 x = 0, y = 0;
    // ContextMenu, Activate and SecondaryActivate all take (ii), so this read fits every method
    // left after Scroll.
    g_variant_get(parameters, "(ii)", &x, &y);
    // Activate is the host's left click, SecondaryActivate its middle click; the host opens the
    // menu itself on a right click, so ContextMenu needs nothing from us.
    if (name == "Activate")
      self->icon_event({TrayIconEventKind::Click, MouseButton::Left, ButtonState::Released, {x, y}});
    if (name == "SecondaryActivate")
      self->icon_event({TrayIconEventKind::Click, MouseButton::Middle, ButtonState::Released, {x, y}});
  }

  void icon_event(const TrayIconEvent& event) {
    if (options_.on_icon) options_.on_icon(event);
  }

  // --- registration with the StatusNotifierWatcher ---
  static void name_acquired(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<Tray*>(data);
    self->name_owned_ = true;
    self->try_register();
  }
  // Only clears the flag; the fallback icon is not shown here.
  static void name_lost(GDBusConnection*, const gchar*, gpointer data) {
    static_cast<Tray*>(data)->name_owned_ = false;
  }
  static void watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto* self = static_cast<Tray*>(data);
    self->watcher_present_ = true;
    self->try_register();
  }
  // Clearing the flag means a later watcher_appeared registers again and hides the fallback once
  // more.
  static void watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<Tray*>(data);
    self->watcher_present_ = false;
    self->show_fallback(true);
  }

  // A call still pending from an earlier attempt is cancelled, so only the latest attempt's result
  // decides which icon shows.
  void try_register() {
    if (!name_owned_ || !watcher_present_) return;
    if (cancel_) {
      g_cancellable_cancel(cancel_);
      g_object_unref(cancel_);
    }
    cancel_ = g_cancellable_new();
    g_dbus_connection_call(bus_, kWatcherName, "/StatusNotifierWatcher", kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancel_,
                           &Tray::registered, this);
  }

  // Success hides the fallback icon; any failure other than cancellation shows it.
  static void registered(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
      const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
      g_error_free(error);
      if (!cancelled) static_cast<Tray*>(data)->show_fallback(true);  // `data` is gone when cancelled
      return;
    }
    g_variant_unref(reply);
    static_cast<Tray*>(data)->show_fallback(false);
  }

  // --- the XEmbed icon, for desktops without a StatusNotifier host ---
  void show_fallback(bool visible) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (!visible) {
      if (status_icon_) gtk_status_icon_set_visible(status_icon_, FALSE);
      return;
    }
    if (!status_icon_) {
      GBytes* bytes = g_bytes_new(options_.icon.data(), options_.icon.size());
      // has_alpha TRUE with a row stride of icon_size * 4 reads the straight RGBA bytes as given:
      // 32 pixels wide means 128 bytes per row.
      GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, options_.icon_size,
                                                    options_.icon_size, options_.icon_size * 4);
      g_bytes_unref(bytes);
      status_icon_ = gtk_status_icon_new_from_pixbuf(pixbuf);
      g_object_unref(pixbuf);
      gtk_status_icon_set_name(status_icon_, options_.id.c_str());
      gtk_status_icon_set_tooltip_text(status_icon_, options_.tooltip.c_str());
      g_signal_connect(status_icon_, "button-press-event", G_CALLBACK(&Tray::status_button), this);
      g_signal_connect(status_icon_, "button-release-event", G_CALLBACK(&Tray::status_button), this);
      // The GTK menu is built once, together with the status icon.
      build_gtk_menu();
    }
    gtk_status_icon_set_visible(status_icon_, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  void build_gtk_menu() {
    gtk_menu_ = gtk_menu_new();
    // The menu has no parent, so the Tray takes ownership of its floating reference.
    g_object_ref_sink(gtk_menu_);
    for (const auto& entry : options_.menu) {
      GtkWidget* item = gtk_menu_item_new_with_label(entry.label.c_str());
      gtk_widget_set_sensitive(item, entry.enabled);
      // The id copy is freed together with the item.
      g_object_set_data_full(G_OBJECT(item), "quillora-id", g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(&Tray::gtk_menu_item_activated), this);
      gtk_menu_shell_append(GTK_MENU_SHELL(gtk_menu_), item);
    }
    gtk_widget_show_all(gtk_menu_);
  }

  static void gtk_menu_item_activated(GtkMenuItem* item, gpointer data) {
    auto* self = static_cast<Tray*>(data);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "quillora-id"));
    if (id && self->options_.on_menu) self->options_.on_menu(id);
  }

  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  static gboolean status_button(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<Tray*>(data);
    TrayIconEvent tray_event;
    // A double click reaches on_icon as Click Pressed, Click Released, Click Pressed, DoubleClick
    // Pressed, Click Released.
    tray_event.kind = event->type == GDK_2BUTTON_PRESS ? TrayIconEventKind::DoubleClick : TrayIconEventKind::Click;
    tray_event.button = event->button == 1   ? MouseButton::Left
                        : event->button == 3 ? MouseButton::Right
                                             : MouseButton::Middle;
    tray_event.state = event->type == GDK_BUTTON_RELEASE ? ButtonState::Released : ButtonState::Pressed;
    tray_event.position = {static_cast<int>(event->x_root), static_cast<int>(event->y_root)};
    // Triple presses are swallowed without reaching on_icon.
    if (event->type == GDK_3BUTTON_PRESS) return TRUE;
    // The menu opens on a right press; the left button is the icon's own (show the window).
    if (tray_event.button == MouseButton::Right && event->type == GDK_BUTTON_PRESS)
      gtk_menu_popup_at_pointer(GTK_MENU(self->gtk_menu_), reinterpret_cast<GdkEvent*>(event));
    self->icon_event(tray_event);
    // TRUE stops GTK from handling the click any further.
    return TRUE;
  }
  G_GNUC_END_IGNORE_DEPRECATIONS

  TrayOptions options_;
  GDBusConnection* bus_ = nullptr;
  std::string bus_name_;
  guint object_id_ = 0, owner_id_ = 0, watch_id_ = 0;
  bool name_owned_ = false, watcher_present_ = false;
  GCancellable* cancel_ = nullptr;
  DbusmenuServer* menu_server_ = nullptr;
  DbusmenuMenuitem* menu_root_ = nullptr;
  std::map<int, std::string> menu_ids_;
  GtkStatusIcon* status_icon_ = nullptr;
  GtkWidget* gtk_menu_ = nullptr;
};

}  // namespace

void install_tray(App& app, TrayOptions options) {
  Window* window = app.window("main");
  // The Tray is bound to the window named "main"; without it nothing is built.
  if (!window) throw std::runtime_error("the tray needs the main window");
  // If the constructor throws, as it does for a wrong icon size, nothing is attached to the
  // window.
  auto* tray = new Tray(std::move(options));
  // The tray lives exactly as long as the main window, that is until the application ends.
  g_object_set_data_full(G_OBJECT(window->gtk_window()), "quillora-tray", tray,
                         [](gpointer data) { delete static_cast<Tray*>(data); });
}

}  // namespace quillora::platform
