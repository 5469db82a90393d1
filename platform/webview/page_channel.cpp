#include "webview/page_channel.hpp"

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app.hpp"
#include "core/bridge.hpp"
#include "core/json_text.hpp"
#include "webview/page_policy.hpp"
#include "webview/window.hpp"

namespace quillora::platform {
namespace {

struct MessageContext {
  App* app;
  Window* window;
};

// Answers a request of our scheme with `bytes` (taken over).
void finish(WebKitURISchemeRequest* request, GBytes* bytes, guint status, const char* type, const char* cache) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, type);
  // fetch() reads the type from the headers, not from the response's own field.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  soup_message_headers_append(headers, "Cache-Control", cache);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The shell's reply to a user message of the page's channel: `kind`, with `text` as bytes when given.
void reply_to(WebKitUserMessage* message, const char* kind, GVariant* parameters) {
  webkit_user_message_send_reply(message, webkit_user_message_new(kind, parameters));
}

// `text` as bytes, read in place: the variant holds `keeper`, which owns it, until it is dropped.
GVariant* kept_variant(std::shared_ptr<const std::string> keeper, std::string_view text) {
  using Keeper = std::shared_ptr<const std::string>;
  auto* held = new Keeper(std::move(keeper));
  return g_variant_new_from_data(
      G_VARIANT_TYPE_BYTESTRING, text.data(), text.size(), TRUE,
      [](gpointer data) { delete static_cast<Keeper*>(data); }, held);
}

GVariant* text_variant(std::string text) {
  auto owned = std::make_shared<const std::string>(std::move(text));
  return kept_variant(owned, *owned);
}

// A part's text, held by the reply without a copy.
GVariant* part_variant(const AnswerParts::Part& part) {
  return part.keeper ? kept_variant(part.keeper, part.text) : text_variant(std::string(part.text));
}

// Answers a request of our scheme with `text`: 200 with the JSON answer, 202 with the number of an
// answer to take in parts, or 500 with the error text.
void finish_text(WebKitURISchemeRequest* request, guint status, std::string text) {
  auto* owned = new std::string(std::move(text));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
  finish(request, bytes, status, status == 200 ? "application/json; charset=utf-8" : "text/plain; charset=utf-8",
         "no-store");
}

// Where one request's answer goes, on the main thread: the message's reply, or the HTTP response of a
// large request.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void text(std::string text) = 0;
  virtual void parked(std::uint64_t id) = 0;  // a large answer, for the page to take in parts
  virtual void error(std::string message) = 0;
};

class MessageResponder final : public Responder {
 public:
  explicit MessageResponder(WebKitUserMessage* message) : message_(WEBKIT_USER_MESSAGE(g_object_ref(message))) {}
  ~MessageResponder() override { g_object_unref(message_); }
  void text(std::string text) override { reply_to(message_, "text", text_variant(std::move(text))); }
  void parked(std::uint64_t id) override { reply_to(message_, "parked", g_variant_new_uint64(id)); }
  void error(std::string message) override { reply_to(message_, "error", text_variant(std::move(message))); }

 private:
  WebKitUserMessage* message_;
};

class SchemeResponder final : public Responder {
 public:
  explicit SchemeResponder(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  ~SchemeResponder() override { g_object_unref(request_); }
  void text(std::string text) override { finish_text(request_, 200, std::move(text)); }
  void parked(std::uint64_t id) override { finish_text(request_, kParkedStatus, std::to_string(id)); }
  void error(std::string message) override { finish_text(request_, 500, std::move(message)); }

 private:
  WebKitURISchemeRequest* request_;
};

// One page request's answer, on the main thread: given at once when it is small, else parked for the
// page to take in parts, while it is still being written when it comes in pieces.
struct PendingAnswer {
  Window* window;
  std::unique_ptr<Responder> responder;
  std::optional<std::uint64_t> streaming;  // the parked answer its pieces go to

  void piece(std::string text) {
    if (!streaming) {
      streaming = window->change_answers([](AnswerParts& answers) { return answers.open(); });
      responder->parked(*streaming);
    }
    window->change_answers([&](AnswerParts& answers) { answers.add(*streaming, std::move(text)); });
  }
  void complete(bool ok, std::string text) {
    if (streaming) {
      window->change_answers([&](AnswerParts& answers) {
        if (ok) answers.finish(*streaming, std::move(text));
        else answers.fail(*streaming, std::move(text));
      });
    } else if (!ok) {
      responder->error(std::move(text));
    } else if (AnswerParts::large(text.size())) {
      responder->parked(window->change_answers([&](AnswerParts& a) { return a.park(std::move(text)); }));
    } else {
      responder->text(std::move(text));
    }
    delete this;
  }
  void complete_bytes(std::vector<std::uint8_t> bytes) {
    if (AnswerParts::large(bytes_text_size(bytes.size()))) {
      responder->parked(window->change_answers([&](AnswerParts& a) { return a.park(std::move(bytes)); }));
    } else {
      std::string text;
      append_bytes_text(text, bytes.data(), bytes.size());
      responder->text(std::move(text));
    }
    delete this;
  }
};

// The reply of one page request, whose answer goes to `responder`. The sinks run on whichever thread
// answers and bring the answer to the main thread. Once the application is closing, the tasks they
// post are dropped unrun: they capture a plain pointer only, so nothing of WebKit is touched (or
// released) off the main thread.
Reply answer_to(const MessageContext& ctx, std::unique_ptr<Responder> responder) {
  App* app = ctx.app;
  auto* pending = new PendingAnswer{ctx.window, std::move(responder), {}};
  return Reply(
      Reply::Sinks{
          [app, pending](bool ok, std::string text) {
            app->run_on_main(
                [pending, ok, text = std::move(text)]() mutable { pending->complete(ok, std::move(text)); });
          },
          [app, pending](std::vector<std::uint8_t> bytes) {
            app->run_on_main(
                [pending, bytes = std::move(bytes)]() mutable { pending->complete_bytes(std::move(bytes)); });
          },
          [app, pending](std::string piece) {
            app->run_on_main([pending, piece = std::move(piece)]() mutable { pending->piece(std::move(piece)); });
          },
      },
      app->context().config.limits.answer_bytes);
}

void serve_asset(WebKitURISchemeRequest* request, App& app, const char* path) {
  auto asset = app.context().assets.lookup(path && *path ? path : "/");
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "The page's assets are damaged");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  finish(request, g_bytes_new(asset->bytes.data(), asset->bytes.size()), 200, asset->content_type.c_str(), "no-cache");
}

// A large request: its body is read without blocking, then handed to the bridge, which parses it off
// the main loop and routes it like a message; the answer comes back in the HTTP response, a large one
// in parts as a message's does.
void handle_large_request(const MessageContext& ctx, WebKitURISchemeRequest* request) {
  App* app = ctx.app;
  Reply reply = answer_to(ctx, std::make_unique<SchemeResponder>(request));
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) return reply.fail("Malformed request: not text");
  struct Pending {
    App* app;
    Reply reply;
  };
  auto on_read = [](GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GError* error = nullptr;
    if (g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, &error) < 0) {
      const std::string message = error->message;
      g_error_free(error);
      return pending->reply.fail("Cannot read the request: " + message);
    }
    std::shared_ptr<GBytes> bytes(g_memory_output_stream_steal_as_bytes(G_MEMORY_OUTPUT_STREAM(source)), g_bytes_unref);
    gsize size = 0;
    const auto* text = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    pending->app->bridge().handle_large(std::string_view(text, size), bytes, pending->reply);
  };
  GOutputStream* sink = g_memory_output_stream_new_resizable();
  g_output_stream_splice_async(
      sink, body, GOutputStreamSpliceFlags(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE | G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
      G_PRIORITY_DEFAULT, nullptr, on_read, new Pending{app, reply});
  g_object_unref(sink);
  g_object_unref(body);
}

// Our scheme: the page's assets, and the bridge's road for large requests (local page only).
void serve_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* ctx = static_cast<MessageContext*>(data);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  const std::string_view path = raw_path ? raw_path : "";
  if (!path.starts_with(kLargeMessagePath)) return serve_asset(request, *ctx->app, raw_path);

  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  if (view != ctx->window->webview() || !is_local_uri(webkit_web_view_get_uri(view)))
    return finish_text(request, 500, "Requests are accepted from the local page only");
  if (path != kLargeMessagePath || g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "POST") != 0)
    return finish_text(request, 500, "Large requests are POSTed to " + std::string(kLargeMessagePath));
  handle_large_request(*ctx, request);
}

// A request of the page's channel: "ipc" with its text as bytes. The reply is its answer.
void on_request(const MessageContext& ctx, WebKitUserMessage* message) {
  Reply reply = answer_to(ctx, std::make_unique<MessageResponder>(message));
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_BYTESTRING))
    return reply.fail("Malformed request: not text");
  gsize size = 0;
  const auto* text = static_cast<const char*>(g_variant_get_fixed_array(parameters, &size, 1));
  ctx.app->bridge().handle(std::string_view(text ? text : "", size), reply);
}

// The page's channel takes a part of a parked answer: "part" with (answer, index). The reply is the
// part's text, "end" past the answer's end, or an error.
void on_answer_part(const MessageContext& ctx, WebKitUserMessage* message) {
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(tt)")))
    return reply_to(message, "error", text_variant("Malformed request for a part of an answer"));
  guint64 id = 0, index = 0;
  g_variant_get(parameters, "(tt)", &id, &index);
  g_object_ref(message);
  ctx.window->change_answers([&](AnswerParts& answers) {
    answers.take(id, index, [message](const AnswerParts::Part& part) {
      if (part.kind == AnswerParts::Part::kText) reply_to(message, "text", part_variant(part));
      else if (part.kind == AnswerParts::Part::kEnd) reply_to(message, "end", nullptr);
      else reply_to(message, "error", text_variant(std::string(part.text)));
      g_object_unref(message);
    });
  });
}

gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  const auto* ctx = static_cast<const MessageContext*>(data);
  const std::string_view name = webkit_user_message_get_name(message);
  if (name != "ipc" && name != "part") return FALSE;
  // Only the local page has the channel.
  if (!is_local_uri(webkit_web_view_get_uri(view))) {
    reply_to(message, "error", text_variant("Requests are accepted from the local page only"));
  } else if (name == "ipc") {
    on_request(*ctx, message);
  } else {
    on_answer_part(*ctx, message);
  }
  return TRUE;
}

}  // namespace

void serve_local_scheme(WebKitWebContext* context, App& app, Window& window) {
  webkit_web_context_register_uri_scheme(context, kScheme, serve_scheme, new MessageContext{&app, &window},
                                         [](gpointer data) { delete static_cast<MessageContext*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

void connect_page_channel(WebKitWebView* view, App& app, Window& window) {
  g_signal_connect_data(
      view, "user-message-received", G_CALLBACK(on_user_message), new MessageContext{&app, &window},
      [](gpointer data, GClosure*) { delete static_cast<MessageContext*>(data); }, GConnectFlags(0));
}

}  // namespace quillora::platform
