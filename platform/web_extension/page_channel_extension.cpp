// Loaded by WebKit into the web process: gives the local page its raw channel to the shell as
// `window.__quillora_native`, which the shell's page script wraps as `__quillora_ipc` and removes.
// Requests and answers travel as WebKit user messages of bytes, so the shell never runs a JavaScript
// engine of its own to read them.
//
//   post(text, done)         sends "ipc" with the request's UTF-8 bytes
//   part(answer, index, done) sends "part" with (answer, index)
//
// `done(kind, value)` is called once with the shell's reply: "text" and the answer's text, "parked" and
// the number of a large answer to take in parts, "end" past a large answer's last part, or "error" and
// the error text.

#include <webkit2/webkit-web-extension.h>

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "webview/local_origin.hpp"

namespace {

GVariant* bytes_variant(const char* text) {
  GBytes* bytes = g_bytes_new(text, std::strlen(text));
  GVariant* variant = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE);
  g_bytes_unref(bytes);
  return variant;
}

// Calls `done` with the kind of the shell's reply and its value.
void deliver(JSCValue* done, WebKitUserMessage* reply, const char* failure) {
  JSCContext* js = jsc_value_get_context(done);
  const char* kind = reply ? webkit_user_message_get_name(reply) : "error";
  GVariant* parameters = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  JSCValue* value = nullptr;
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_BYTESTRING)) {
    GBytes* bytes = g_variant_get_data_as_bytes(parameters);
    value = jsc_value_new_string_from_bytes(js, bytes);
    g_bytes_unref(bytes);
  } else if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_UINT64)) {
    value = jsc_value_new_number(js, static_cast<double>(g_variant_get_uint64(parameters)));
  } else if (!reply) {
    value = jsc_value_new_string(js, failure);
  } else {
    value = jsc_value_new_null(js);
  }
  JSCValue* result = jsc_value_function_call(done, G_TYPE_STRING, kind, JSC_TYPE_VALUE, value, G_TYPE_NONE);
  if (result) g_object_unref(result);
  g_object_unref(value);
}

void on_reply(GObject* page, GAsyncResult* result, gpointer data) {
  JSCValue* done = JSC_VALUE(data);
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &error);
  deliver(done, reply, error ? error->message : "No answer from the shell");
  if (reply) g_object_unref(reply);
  if (error) g_error_free(error);
  g_object_unref(done);
}

void send(WebKitWebPage* page, const char* name, GVariant* parameters, JSCValue* done) {
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(name, parameters), nullptr, on_reply,
                                       g_object_ref(done));
}

// Names the page a channel function belongs to. The page is looked up on each call: the functions may
// outlive it.
struct PageRef {
  WebKitWebExtension* extension;
  guint64 id;
};

WebKitWebPage* page_of(gpointer data) {
  const auto* ref = static_cast<const PageRef*>(data);
  return webkit_web_extension_get_page(ref->extension, ref->id);
}

JSCValue* channel_function(JSCContext* js, const char* name, GCallback callback, const PageRef& ref,
                           std::initializer_list<GType> parameters) {
  const auto forget = [](gpointer data) { delete static_cast<PageRef*>(data); };
  return jsc_value_new_functionv(js, name, callback, new PageRef(ref), forget, G_TYPE_NONE,
                                 static_cast<guint>(parameters.size()), const_cast<GType*>(parameters.begin()));
}

void post(const char* text, JSCValue* done, gpointer data) {
  WebKitWebPage* page = page_of(data);
  if (!page || !jsc_value_is_function(done)) return;
  send(page, "ipc", bytes_variant(text ? text : ""), done);
}

void part(double answer, double index, JSCValue* done, gpointer data) {
  WebKitWebPage* page = page_of(data);
  if (!page || !jsc_value_is_function(done)) return;
  const auto whole = [](double number) {
    return number >= 0 && number <= 9007199254740991.0 && number == std::floor(number);
  };
  if (!whole(answer) || !whole(index)) {
    deliver(done, nullptr, "Malformed request for a part of an answer");
    return;
  }
  send(page, "part", g_variant_new("(tt)", static_cast<guint64>(answer), static_cast<guint64>(index)), done);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer extension) {
  if (!webkit_frame_is_main_frame(frame) || !quillora::platform::is_local_uri(webkit_frame_get_uri(frame))) return;
  JSCContext* js = webkit_frame_get_js_context_for_script_world(frame, world);
  const PageRef ref{WEBKIT_WEB_EXTENSION(extension), webkit_web_page_get_id(page)};
  JSCValue* native = jsc_value_new_object(js, nullptr, nullptr);
  JSCValue* post_function = channel_function(js, "post", G_CALLBACK(post), ref, {G_TYPE_STRING, JSC_TYPE_VALUE});
  JSCValue* part_function =
      channel_function(js, "part", G_CALLBACK(part), ref, {G_TYPE_DOUBLE, G_TYPE_DOUBLE, JSC_TYPE_VALUE});
  jsc_value_object_set_property(native, "post", post_function);
  jsc_value_object_set_property(native, "part", part_function);
  jsc_context_set_value(js, "__quillora_native", native);
  g_object_unref(part_function);
  g_object_unref(post_function);
  g_object_unref(native);
  g_object_unref(js);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   extension);
}
