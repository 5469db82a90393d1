#include "http/server.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/net_address.h"

namespace quillora::http {
namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// Headers and trailers together. Unparsed bytes are held in a buffer of
// twice that, so no single line (a trailer field, a chunk header) can grow
// past it: the parser stops with an error instead.
constexpr std::size_t kHeaderLimit = 16 * 1024;
constexpr std::size_t kReadBufferLimit = 2 * kHeaderLimit;

void logEvent(const nlohmann::json& event) {
    std::cerr << event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
}

class SessionBase {
public:
    virtual ~SessionBase() = default;
    // On the session's own thread: close when idle, else after the answer.
    virtual void stop() = 0;
    virtual net::any_io_executor executor() = 0;
};

// Every open connection, so that shutdown can reach the idle ones. Once
// closed, it takes no more: a connection accepted meanwhile closes at once.
class Registry {
public:
    bool add(const std::shared_ptr<SessionBase>& s) {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        sessions_.emplace(s.get(), s);
        return true;
    }
    void remove(SessionBase* s) {
        std::lock_guard lock(mutex_);
        sessions_.erase(s);
    }
    std::vector<std::weak_ptr<SessionBase>> close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        std::vector<std::weak_ptr<SessionBase>> out;
        for (auto& [_, weak] : sessions_) out.push_back(weak);
        return out;
    }

private:
    std::mutex mutex_;
    bool closed_ = false;
    std::unordered_map<SessionBase*, std::weak_ptr<SessionBase>> sessions_;
};

struct Context {
    const Settings& settings;
    Api& api;
    AccessLog& log;
    net::thread_pool& workers;
    net::thread_pool& mailers;
    Registry& registry;
};

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

std::size_t fieldBytes(const bhttp::fields& fields) {
    std::size_t n = 0;
    for (const auto& f : fields) n += f.name_string().size() + f.value().size() + 4;
    return n;
}

template <class Stream>
class Session : public SessionBase, public std::enable_shared_from_this<Session<Stream>> {
public:
    template <class... Args>
    Session(Context& ctx, std::string remote, Args&&... args)
        : ctx_(ctx),
          stream_(std::forward<Args>(args)...),
          timer_(stream_.get_executor()),
          remote_(std::move(remote)),
          client_(remote_) {}

    ~Session() override { ctx_.registry.remove(this); }

    void start() {
        if (!ctx_.registry.add(this->shared_from_this())) return closeNow();
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            lowest().expires_after(std::chrono::seconds(ctx_.settings.requestTimeoutSeconds));
            stream_.async_handshake(ssl::stream_base::server,
                                    [self = this->shared_from_this()](beast::error_code ec) {
                                        self->safely([&] {
                                            if (!ec) self->waitForRequest();
                                        });
                                    });
        } else {
            waitForRequest();
        }
    }

    void stop() override {
        stopping_ = true;
        if (busy_) return;
        beast::error_code ec;
        if (lowest().socket().available(ec) > 0 && !ec) return;  // a request has arrived: it is answered
        closeNow();
    }

    net::any_io_executor executor() override { return stream_.get_executor(); }

private:
    beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream_); }

    // No exception of any kind leaves a handler: the connection is answered
    // 500 when nothing was written yet, else closed, and the failure logged.
    template <class F>
    void safely(F&& f) noexcept {
        try {
            f();
        } catch (const std::exception& e) {
            failed(e.what());
        } catch (...) {
            failed("unknown exception");
        }
    }

    void failed(const char* what) noexcept {
        try {
            logEvent({{"event", "connection_failed"}, {"method", method_}, {"error", what}});
            if (busy_ && !writing_) {
                keepAlive_ = false;
                return respond(errorResponse(500, "Something went wrong on our side. Please try again."));
            }
        } catch (...) {
        }
        closeNow();
    }

    // Idle keep-alive phase: wait for the first byte under the idle timeout,
    // then give the whole request the (shorter) request timeout.
    void waitForRequest() {
        busy_ = false;
        if (stopping_) return closeNow();
        parser_.emplace();
        parser_->header_limit(kHeaderLimit);
        // The limit of each request is set once its header is known (readBody).
        parser_->body_limit(std::max(ctx_.settings.maxBodyBytes, ctx_.settings.maxSyncBodyBytes));
        if (buffer_.size() > 0) return readRequest();
        lowest().expires_after(std::chrono::seconds(ctx_.settings.idleTimeoutSeconds));
        stream_.async_read_some(buffer_.prepare(4096), [self = this->shared_from_this()](beast::error_code ec,
                                                                                          std::size_t n) {
            self->safely([&] {
                if (ec) return self->closeNow();
                self->buffer_.commit(n);
                self->readRequest();
            });
        });
    }

    // The request timeout is our own timer rather than the stream's, which
    // would close the socket: a slow client still gets its 408.
    void readRequest() {
        busy_ = true;
        started_ = Clock::now();
        timedOut_ = false;
        client_ = remote_;
        lowest().expires_never();
        armRequestTimer(std::chrono::seconds(ctx_.settings.requestTimeoutSeconds));
        bhttp::async_read_header(stream_, buffer_, *parser_,
                                 [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                                     self->safely([&] {
                                         if (ec) return self->finishRead(ec);
                                         self->readBody();
                                     });
                                 });
    }

    // Each arming is a new generation: a wait that had fired just before it
    // was replaced or cancelled touches nothing.
    void armRequestTimer(std::chrono::seconds timeout) {
        const auto generation = ++readGeneration_;
        timer_.expires_after(timeout);
        timer_.async_wait([weak = this->weak_from_this(), generation](beast::error_code ec) {
            auto self = weak.lock();
            if (ec || !self || self->readGeneration_ != generation) return;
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
                                 self->safely([&] {
                                     if (ec) return self->finishRead(ec);
                                     self->readRest();
                                 });
                             });
            return;
        }
        readRest();
    }

    void readRest() {
        bhttp::async_read(stream_, buffer_, *parser_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            self->safely([&] { self->finishRead(ec); });
        });
    }

    void finishRead(beast::error_code ec) {
        ++readGeneration_;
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
        if (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow)
            return fail(431, "Request headers too large");
        if (timedOut_ || ec == beast::error::timeout) return fail(408, "Request timed out");
        if (ec) return fail(400, "Malformed request");

        auto& msg = parser_->get();
        // Trailers of a chunked body count against the header limit.
        if (fieldBytes(msg) > kHeaderLimit) return fail(431, "Request headers too large");
        keepAlive_ = msg.keep_alive();
        if (ctx_.settings.trustForwardedFor) {
            std::vector<std::string_view> lines;
            for (auto [it, end] = msg.equal_range("X-Forwarded-For"); it != end; ++it) lines.push_back(it->value());
            client_ = quillora::net::forwardedClient(lines, remote_);
        }
        Request request;
        request.method = method_;
        request.target = target_;
        request.body = std::move(msg.body());
        request.contentType = std::string(msg[bhttp::field::content_type]);
        request.authorization = std::string(msg[bhttp::field::authorization]);
        request.origin = std::string(msg[bhttp::field::origin]);
        request.clientAddress = client_;

        const auto lane = ctx_.api.laneOf(request);
        if (lane == Api::Lane::memory) return respond(ctx_.api.handle(request));
        auto& pool = lane == Api::Lane::mail ? ctx_.mailers : ctx_.workers;
        // The tracked executor keeps this connection's network loop running
        // until the answer is back, also while the server stops; an AI run
        // answers later from another thread.
        net::post(pool, [self = this->shared_from_this(), request = std::move(request),
                         work = net::prefer(stream_.get_executor(), net::execution::outstanding_work.tracked)]() mutable {
            self->ctx_.api.handle(request, [self, work](Response response) {
                net::post(work, [self, response = std::move(response)]() mutable {
                    self->safely([&] { self->respond(std::move(response)); });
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
        writing_ = true;
        res_ = {};
        res_.version(11);
        res_.result(static_cast<bhttp::status>(r.status));
        res_.set(bhttp::field::server, "quillora-service");
        res_.set(bhttp::field::content_type, "application/json; charset=utf-8");
        res_.set(bhttp::field::cache_control, "no-store");
        res_.set("X-Content-Type-Options", "nosniff");
        for (auto& [name, value] : r.headers) res_.set(name, value);
        res_.body() = std::move(r.body);
        res_.keep_alive(keepAlive_ && !stopping_);
        res_.prepare_payload();
        // An answer to HEAD says how long the body would be, and sends none.
        if (method_ == "HEAD") res_.body().clear();
        lowest().expires_after(std::chrono::seconds(ctx_.settings.requestTimeoutSeconds));
        bhttp::async_write(stream_, res_, [self = this->shared_from_this()](beast::error_code ec, std::size_t bytes) {
            self->safely([&] { self->onWritten(ec, bytes); });
        });
    }

    void onWritten(beast::error_code ec, std::size_t bytes) {
        writing_ = false;
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
        ctx_.log.write(client_, method_.empty() ? "-" : method_, target_.empty() ? "-" : target_,
                       static_cast<int>(res_.result_int()), bytes, ms);
        busy_ = false;
        if (ec) return closeNow();
        if (!res_.keep_alive()) return closeGracefully();
        waitForRequest();
    }

    void closeNow() noexcept {
        busy_ = false;
        beast::error_code ignored;
        lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
        lowest().close();  // also ends the stream's own timer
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
        stream_.async_read_some(buffer_.prepare(kReadBufferLimit),
                                [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                                    self->safely([&] {
                                        if (ec) return self->closeNow();
                                        self->drain();
                                    });
                                });
    }

    Context& ctx_;
    Stream stream_;
    net::steady_timer timer_;
    std::uint64_t readGeneration_ = 0;
    bool timedOut_ = false;
    bool busy_ = false;      // a request is being read, handled or answered
    bool writing_ = false;   // an answer is on its way
    bool stopping_ = false;  // the server stops: this answer is the last
    std::string remote_;     // the peer
    std::string client_;     // the client as the request names it (behind a trusted balancer)
    beast::flat_buffer buffer_{kReadBufferLimit};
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
            if (ec == net::error::operation_aborted || !self->acceptor_.is_open()) return;
            if (!ec) {
                self->startSession(std::move(s));
                return self->accept();
            }
            // Out of descriptors or memory: back off instead of spinning on the error.
            self->backoff_.expires_after(std::chrono::milliseconds(50));
            self->backoff_.async_wait([self](beast::error_code ec) {
                if (!ec) self->accept();
            });
        });
    }

    void close() {
        beast::error_code ignored;
        acceptor_.close(ignored);
        backoff_.cancel();
    }

private:
    void startSession(tcp::socket socket) {
        beast::error_code ec;
        socket.set_option(tcp::no_delay(true), ec);
        auto ep = socket.remote_endpoint(ec);
        std::string remote = "unknown";
        if (!ec) remote = quillora::net::canonicalAddress(ep.address().to_string()).value_or(ep.address().to_string());
        // Posted, so the session starts on its own network thread.
        auto executor = socket.get_executor();
        std::shared_ptr<SessionBase> session;
        if (tls_) {
            auto s = std::make_shared<Session<TlsStream>>(ctx_, std::move(remote), std::move(socket), *tls_);
            net::post(executor, [s] { s->start(); });
        } else {
            auto s = std::make_shared<Session<PlainStream>>(ctx_, std::move(remote), std::move(socket));
            net::post(executor, [s] { s->start(); });
        }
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
    Shutdown& shutdown;
    int ioThreads;

    std::mutex mutex;
    std::condition_variable changed;
    bool stopRequested = false;
    int running = 0;  // network threads still running

    // Declared so that connections, which die with the network loops, outlive
    // nothing they use.
    Registry registry;
    std::optional<net::thread_pool> workers, mailers;
    Context ctx;
    std::optional<ssl::context> tls;
    std::vector<std::unique_ptr<net::io_context>> contexts;
    std::vector<net::executor_work_guard<net::io_context::executor_type>> keepRunning;
    std::shared_ptr<Listener> listener;

    Impl(const Settings& s, Api& a, AccessLog& l, Shutdown& sd)
        : settings(s),
          api(a),
          log(l),
          shutdown(sd),
          ioThreads(defaultThreads(s.ioThreads, 1)),
          workers(std::in_place, static_cast<std::size_t>(defaultThreads(s.workerThreads, 1))),
          mailers(std::in_place, 4),
          ctx{settings, api, log, *workers, *mailers, registry} {}

    // A handler that throws ends run() with the exception: logged, and the
    // loop goes on. (Session handlers catch their own; this is the last net.)
    void runLoop(net::io_context& io) {
        for (;;) {
            try {
                io.run();
                break;
            } catch (const std::exception& e) {
                logEvent({{"event", "handler_failed"}, {"error", e.what()}});
            } catch (...) {
                logEvent({{"event", "handler_failed"}, {"error", "unknown exception"}});
            }
        }
        std::lock_guard lock(mutex);
        --running;
        changed.notify_all();
    }
};

Server::Server(const Settings& s, Api& api, AccessLog& log, Shutdown& shutdown)
    : impl_(new Impl(s, api, log, shutdown)) {
    auto& m = *impl_;
    for (int i = 0; i < m.ioThreads; ++i) {
        m.contexts.push_back(std::make_unique<net::io_context>(1));
        m.keepRunning.push_back(net::make_work_guard(*m.contexts.back()));  // idle contexts wait for connections
    }
    if (!s.tlsCert.empty()) {
        m.tls.emplace(ssl::context::tls_server);
        m.tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                           ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
        m.tls->use_certificate_chain_file(s.tlsCert);
        m.tls->use_private_key_file(s.tlsKey, ssl::context::pem);
    }
    auto address = net::ip::make_address(s.listen == "localhost" ? "127.0.0.1" : s.listen);
    m.listener = std::make_shared<Listener>(m.contexts, m.ctx, m.tls ? &*m.tls : nullptr,
                                            tcp::endpoint(address, static_cast<unsigned short>(s.port)));
}

Server::~Server() = default;

unsigned short Server::port() const { return impl_->listener->port(); }

void Server::stop() {
    std::lock_guard lock(impl_->mutex);
    impl_->stopRequested = true;
    impl_->changed.notify_all();
}

void Server::run() {
    auto& m = *impl_;
    net::signal_set signals(*m.contexts[0], SIGINT, SIGTERM);
    signals.async_wait([this](beast::error_code ec, int) {
        if (!ec) stop();
    });
    m.listener->accept();
    logEvent({{"event", "listening"},
              {"address", m.settings.listen},
              {"port", port()},
              {"tls", m.tls.has_value()},
              {"ioThreads", m.ioThreads}});

    std::vector<std::thread> threads;
    m.running = m.ioThreads;
    for (auto& io : m.contexts) threads.emplace_back([&m, &io] { m.runLoop(*io); });

    std::unique_lock lock(m.mutex);
    m.changed.wait(lock, [&] { return m.stopRequested; });
    lock.unlock();

    // Stop accepting, tell every connection, and let the network loops end
    // as their last connections close.
    const auto deadline = Clock::now() + std::chrono::seconds(m.settings.shutdownTimeoutSeconds);
    m.shutdown.begin(deadline);
    logEvent({{"event", "stopping"}, {"timeoutSeconds", m.settings.shutdownTimeoutSeconds}});
    net::post(*m.contexts[0], [&] {
        beast::error_code ignored;
        signals.cancel(ignored);
        m.listener->close();
    });
    for (auto& weak : m.registry.close())
        if (auto session = weak.lock()) net::post(session->executor(), [weak] {
                if (auto s = weak.lock()) s->stop();
            });
    m.keepRunning.clear();

    lock.lock();
    const bool finished = m.changed.wait_until(lock, deadline, [&] { return m.running == 0; });
    lock.unlock();
    if (!finished) {
        logEvent({{"event", "shutdown_deadline_passed"}, {"detail", "connections still open are cut"}});
        for (auto& io : m.contexts) io->stop();
    }
    for (auto& t : threads) t.join();
    // Queued work whose answer can no longer be written is dropped; work
    // under way finishes (mail and AI calls are bounded by the deadline itself).
    m.workers->stop();
    m.mailers->stop();
    m.workers->join();
    m.mailers->join();
    m.workers.reset();  // with the work they dropped, while the network loops still exist
    m.mailers.reset();
    // Answers still waiting for a provider hold work on these loops; finished
    // runs not yet in the history are stored.
    m.api.stop();
    logEvent({{"event", "stopped"}});
}

}  // namespace quillora::http
