#include "http/server.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <chrono>
#include <iostream>
#include <optional>
#include <thread>
#include <vector>

namespace quillora::http {
namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kHeaderLimit = 16 * 1024;

struct Context {
    const Settings& settings;
    Api& api;
    AccessLog& log;
    net::thread_pool& workers;
    net::thread_pool& mailers;
};

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

std::string forwardedClient(std::string_view header) {
    // The balancer appends the address it saw: the last entry is the one we trust.
    auto comma = header.rfind(',');
    std::string_view last = comma == std::string_view::npos ? header : header.substr(comma + 1);
    while (!last.empty() && last.front() == ' ') last.remove_prefix(1);
    while (!last.empty() && last.back() == ' ') last.remove_suffix(1);
    return std::string(last.substr(0, 64));
}

template <class Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
public:
    template <class... Args>
    Session(Context& ctx, std::string remote, Args&&... args)
        : ctx_(ctx), stream_(std::forward<Args>(args)...), timer_(stream_.get_executor()), remote_(std::move(remote)) {}

    void start() {
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            lowest().expires_after(std::chrono::seconds(ctx_.settings.requestTimeoutSeconds));
            stream_.async_handshake(ssl::stream_base::server,
                                    [self = this->shared_from_this()](beast::error_code ec) {
                                        if (!ec) self->waitForRequest();
                                    });
        } else {
            waitForRequest();
        }
    }

private:
    beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream_); }

    // Idle keep-alive phase: wait for the first byte under the idle timeout,
    // then give the whole request the (shorter) request timeout.
    void waitForRequest() {
        parser_.emplace();
        parser_->header_limit(kHeaderLimit);
        // The limit of each request is set once its header is known (readBody).
        parser_->body_limit(std::max(ctx_.settings.maxBodyBytes, ctx_.settings.maxSyncBodyBytes));
        if (buffer_.size() > 0) return readRequest();
        lowest().expires_after(std::chrono::seconds(ctx_.settings.idleTimeoutSeconds));
        stream_.async_read_some(buffer_.prepare(4096), [self = this->shared_from_this()](beast::error_code ec,
                                                                                          std::size_t n) {
            if (ec) return self->closeNow();
            self->buffer_.commit(n);
            self->readRequest();
        });
    }

    // The request timeout is our own timer rather than the stream's, which
    // would close the socket: a slow client still gets its 408.
    void readRequest() {
        started_ = Clock::now();
        timedOut_ = false;
        lowest().expires_never();
        armRequestTimer(std::chrono::seconds(ctx_.settings.requestTimeoutSeconds));
        bhttp::async_read_header(stream_, buffer_, *parser_,
                                 [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                                     if (ec) return self->finishRead(ec);
                                     self->readBody();
                                 });
    }

    void armRequestTimer(std::chrono::seconds timeout) {
        timer_.expires_after(timeout);
        timer_.async_wait([weak = this->weak_from_this()](beast::error_code ec) {
            auto self = weak.lock();
            if (ec || !self) return;
            self->timedOut_ = true;
            beast::error_code ignored;
            self->lowest().socket().cancel(ignored);
        });
    }

    // Clients that ask before sending a body (curl does above 1 KiB) get their
    // go-ahead; a body already over the limit is refused by the parser first.
    void readBody() {
        auto& msg = parser_->get();
        if (parser_->is_done()) return finishRead({});
        // A library push may be far larger than other bodies; it gets a second
        // more to arrive for every MiB it announces.
        const auto limit = ctx_.api.bodyLimit(msg.method_string(), msg.target(), msg[bhttp::field::authorization]);
        parser_->body_limit(limit);
        const auto length = parser_->content_length();
        if (length && *length > limit) return finishRead(bhttp::error::body_limit);
        if (length && *length > ctx_.settings.maxBodyBytes)
            armRequestTimer(std::chrono::seconds(ctx_.settings.requestTimeoutSeconds + *length / (1024 * 1024)));
        if (beast::iequals(msg[bhttp::field::expect], "100-continue")) {
            static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            net::async_write(stream_, net::buffer(kContinue),
                             [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                                 if (ec) return self->finishRead(ec);
                                 self->readRest();
                             });
            return;
        }
        readRest();
    }

    void readRest() {
        bhttp::async_read(stream_, buffer_, *parser_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            self->finishRead(ec);
        });
    }

    void finishRead(beast::error_code ec) {
        timer_.cancel();
        onRead(ec);
    }

    void onRead(beast::error_code ec) {
        if (parser_->is_header_done()) {
            method_ = std::string(parser_->get().method_string());
            target_ = std::string(parser_->get().target());
        } else {
            method_.clear();
            target_.clear();
        }
        if (ec == bhttp::error::end_of_stream || ec == net::error::eof || ec == net::error::connection_reset)
            return closeNow();
        if (ec == bhttp::error::body_limit) return fail(413, "Request body too large");
        if (ec == bhttp::error::header_limit) return fail(431, "Request headers too large");
        if (timedOut_ || ec == beast::error::timeout) return fail(408, "Request timed out");
        if (ec) return fail(400, "Malformed request");

        auto& msg = parser_->get();
        keepAlive_ = msg.keep_alive();
        Request request;
        request.method = method_;
        request.target = target_;
        request.body = std::move(msg.body());
        request.contentType = std::string(msg[bhttp::field::content_type]);
        request.authorization = std::string(msg[bhttp::field::authorization]);
        request.origin = std::string(msg[bhttp::field::origin]);
        request.clientAddress = remote_;
        if (ctx_.settings.trustForwardedFor) {
            auto fwd = msg["X-Forwarded-For"];
            if (!fwd.empty()) request.clientAddress = forwardedClient(fwd);
        }

        const auto lane = ctx_.api.laneOf(request);
        if (lane == Api::Lane::memory) return respond(ctx_.api.handle(request));
        auto& pool = lane == Api::Lane::mail ? ctx_.mailers : ctx_.workers;
        net::post(pool, [self = this->shared_from_this(), request = std::move(request)]() mutable {
            // The answer may come from another thread later (AI runs).
            self->ctx_.api.handle(request, [self](Response response) {
                net::post(self->stream_.get_executor(), [self, response = std::move(response)]() mutable {
                    self->respond(std::move(response));
                });
            });
        });
    }

    // The server's own errors: answered, then the connection is closed.
    void fail(int status, const std::string& message) {
        keepAlive_ = false;
        respond(errorResponse(status, message));
    }

    void respond(Response r) {
        res_ = {};
        res_.version(11);
        res_.result(static_cast<bhttp::status>(r.status));
        res_.set(bhttp::field::server, "quillora-service");
        res_.set(bhttp::field::content_type, "application/json; charset=utf-8");
        res_.set(bhttp::field::cache_control, "no-store");
        res_.set("X-Content-Type-Options", "nosniff");
        for (auto& [name, value] : r.headers) res_.set(name, value);
        res_.body() = std::move(r.body);
        res_.keep_alive(keepAlive_);
        res_.prepare_payload();
        lowest().expires_after(std::chrono::seconds(ctx_.settings.requestTimeoutSeconds));
        bhttp::async_write(stream_, res_, [self = this->shared_from_this()](beast::error_code ec, std::size_t bytes) {
            self->onWritten(ec, bytes);
        });
    }

    void onWritten(beast::error_code ec, std::size_t bytes) {
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
        ctx_.log.write(remote_, method_.empty() ? "-" : method_, target_.empty() ? "-" : target_,
                       static_cast<int>(res_.result_int()), bytes, ms);
        if (ec) return closeNow();
        if (!keepAlive_) return closeGracefully();
        waitForRequest();
    }

    void closeNow() {
        beast::error_code ignored;
        lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
        lowest().close();
    }

    // Stop sending, then read and drop what the client still sends for a
    // moment, so a client busy uploading a refused body still sees the answer
    // instead of a reset.
    void closeGracefully() {
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            lowest().expires_after(std::chrono::seconds(2));
            stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) { self->closeNow(); });
        } else {
            beast::error_code ignored;
            lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
            lowest().expires_after(std::chrono::seconds(2));
            drain();
        }
    }

    void drain() {
        buffer_.clear();
        stream_.async_read_some(buffer_.prepare(64 * 1024),
                                [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                                    if (ec) return self->closeNow();
                                    self->drain();
                                });
    }

    Context& ctx_;
    Stream stream_;
    net::steady_timer timer_;
    bool timedOut_ = false;
    std::string remote_;
    beast::flat_buffer buffer_;
    std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
    bhttp::response<bhttp::string_body> res_;
    std::string method_, target_;
    bool keepAlive_ = true;
    Clock::time_point started_ = Clock::now();
};

// One io_context per network thread: connections are spread over them and
// each connection stays on its thread, so no locking between threads.
class Listener : public std::enable_shared_from_this<Listener> {
public:
    Listener(std::vector<std::unique_ptr<net::io_context>>& contexts, Context& ctx, ssl::context* tls,
             tcp::endpoint endpoint)
        : contexts_(contexts), ctx_(ctx), tls_(tls), acceptor_(*contexts[0]), backoff_(*contexts[0]) {
        acceptor_.open(endpoint.protocol());
        acceptor_.set_option(net::socket_base::reuse_address(true));
        acceptor_.bind(endpoint);
        acceptor_.listen(net::socket_base::max_listen_connections);
    }

    unsigned short port() const { return acceptor_.local_endpoint().port(); }

    void accept() {
        auto& target = *contexts_[next_++ % contexts_.size()];
        acceptor_.async_accept(target, [self = shared_from_this()](beast::error_code ec, tcp::socket s) {
            if (ec == net::error::operation_aborted) return;
            if (!ec) {
                self->startSession(std::move(s));
                return self->accept();
            }
            // Out of descriptors or memory: back off instead of spinning on the error.
            self->backoff_.expires_after(std::chrono::milliseconds(50));
            self->backoff_.async_wait([self](beast::error_code) { self->accept(); });
        });
    }

private:
    void startSession(tcp::socket socket) {
        beast::error_code ec;
        socket.set_option(tcp::no_delay(true), ec);
        auto ep = socket.remote_endpoint(ec);
        std::string remote = ec ? "unknown" : ep.address().to_string();
        if (tls_)
            std::make_shared<Session<TlsStream>>(ctx_, std::move(remote), std::move(socket), *tls_)->start();
        else
            std::make_shared<Session<PlainStream>>(ctx_, std::move(remote), std::move(socket))->start();
    }

    std::vector<std::unique_ptr<net::io_context>>& contexts_;
    Context& ctx_;
    ssl::context* tls_;
    tcp::acceptor acceptor_;
    net::steady_timer backoff_;
    std::size_t next_ = 0;
};

int defaultThreads(int configured, int perCpu) {
    if (configured > 0) return configured;
    int cpus = static_cast<int>(std::thread::hardware_concurrency());
    return std::max(2, (cpus > 0 ? cpus : 2) * perCpu);
}

}  // namespace

struct Server::Impl {
    const Settings& settings;
    Api& api;
    AccessLog& log;
};

Server::Server(const Settings& settings, Api& api, AccessLog& log) : impl_(new Impl{settings, api, log}) {}
Server::~Server() = default;

void Server::run() {
    const Settings& s = impl_->settings;
    const int ioThreads = defaultThreads(s.ioThreads, 1);
    std::vector<std::unique_ptr<net::io_context>> contexts;
    std::vector<net::executor_work_guard<net::io_context::executor_type>> keepRunning;
    for (int i = 0; i < ioThreads; ++i) {
        contexts.push_back(std::make_unique<net::io_context>(1));
        keepRunning.push_back(net::make_work_guard(*contexts.back()));  // idle contexts wait for connections
    }
    net::thread_pool workers(static_cast<std::size_t>(defaultThreads(s.workerThreads, 1)));
    net::thread_pool mailers(4);
    Context ctx{s, impl_->api, impl_->log, workers, mailers};

    std::optional<ssl::context> tls;
    if (!s.tlsCert.empty()) {
        tls.emplace(ssl::context::tls_server);
        tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                         ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
        tls->use_certificate_chain_file(s.tlsCert);
        tls->use_private_key_file(s.tlsKey, ssl::context::pem);
    }

    auto address = net::ip::make_address(s.listen == "localhost" ? "127.0.0.1" : s.listen);
    auto listener = std::make_shared<Listener>(contexts, ctx, tls ? &*tls : nullptr,
                                               tcp::endpoint(address, static_cast<unsigned short>(s.port)));
    listener->accept();
    std::cerr << nlohmann::json{{"event", "listening"},
                                {"address", s.listen},
                                {"port", listener->port()},
                                {"tls", tls.has_value()},
                                {"ioThreads", ioThreads}}
                     .dump()
              << std::endl;

    net::signal_set signals(*contexts[0], SIGINT, SIGTERM);
    signals.async_wait([&](beast::error_code, int) {
        for (auto& c : contexts) c->stop();
    });

    std::vector<std::thread> threads;
    for (int i = 1; i < ioThreads; ++i) threads.emplace_back([&, i] { contexts[static_cast<std::size_t>(i)]->run(); });
    contexts[0]->run();
    for (auto& t : threads) t.join();
    workers.join();
    mailers.join();
    // Answers still waiting for a provider hold connections of these contexts.
    impl_->api.stop();
}

}  // namespace quillora::http
