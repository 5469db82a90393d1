#include "http/server.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/net_address.h"
#include "http/connections.h"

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

// Freed heap pages are kept while the service is busy (faulting fresh pages
// in for each large request costs more than its work) and go back to the
// system once it has been quiet for a second after large requests or closed
// connections. glibc gives back the top of a thread's heap only when that
// thread frees a large block above the trim threshold, so for a moment the
// thresholds drop and every network and worker thread frees one; malloc_trim
// then gives back what is free within the heaps.
class Trimmer {
 public:
  // Runs a function once on each network and worker thread, as far as it
  // can within a moment.
  using OnEveryThread = std::function<void(const std::function<void()>&)>;

  Trimmer() { keepFreedPages(); }

  void start(OnEveryThread onEveryThread) {
    onEveryThread_ = std::move(onEveryThread);
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
  }
  void stop() { thread_ = {}; }  // before the threads it reaches go

  void touch() {  // from any thread; two atomic operations but once a second
    last_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    if (!pending_.exchange(true)) {
      std::lock_guard lock(mutex_);
      wake_.notify_one();
    }
  }

 private:
  static void keepFreedPages() {
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);  // a large push's body is mapped apart and goes back at once
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TOP_PAD, 16 * 1024 * 1024);
  }

  void trim() {
    mallopt(M_TRIM_THRESHOLD, 0);
    mallopt(M_TOP_PAD, 0);
    onEveryThread_([] {
      void* volatile block = std::malloc(kLargeBlock);
      std::free(block);
    });
    malloc_trim(0);
    keepFreedPages();
  }

  void run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (wake_.wait(lock, stop, [&] { return pending_.load(); })) {
      for (;;) {
        const Clock::time_point due = Clock::time_point(Clock::duration(last_.load())) + kQuiet;
        if (Clock::now() >= due) break;
        wake_.wait_until(lock, stop, due, [] { return false; });
        if (stop.stop_requested()) return;
      }
      pending_ = false;
      lock.unlock();
      trim();
      lock.lock();
    }
  }

  static constexpr auto kQuiet = std::chrono::seconds(1);
  static constexpr std::size_t kLargeBlock = 256 * 1024;  // freed, it makes glibc trim the heap's top
  OnEveryThread onEveryThread_;
  std::atomic<Clock::rep> last_{0};
  std::atomic<bool> pending_{false};
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread thread_;
};

// Bulk work yields the CPUs to light requests: a bulk worker runs at a lower
// priority than the rest of the service.
void asBulkWork() {
  thread_local const bool lowered = [] {
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
    return true;
  }();
  (void)lowered;
}

struct Context {
  const Settings& settings;
  Api& api;
  AccessLog& log;
  net::thread_pool& workers;
  net::thread_pool& bulk;
  net::thread_pool& mailers;
  Connections& connections;
  Trimmer& trimmer;
};

// Plain sockets: every deadline is the session's one timer, so a connection
// carries no timers of a stream's own.
using PlainStream = tcp::socket;
using TlsStream = beast::ssl_stream<tcp::socket>;

std::size_t fieldBytes(const bhttp::fields& fields) {
  std::size_t n = 0;
  for (const auto& f : fields) n += f.name_string().size() + f.value().size() + 4;
  return n;
}

// A library push may take long to arrive: its body has one deadline, this
// rate over the largest push allowed, whatever length it announces.
constexpr std::size_t kSlowestHonestBytesPerSecond = 256 * 1024;

template <class Stream>
class Session : public Connection, public std::enable_shared_from_this<Session<Stream>> {
 public:
  template <class... Args>
  Session(Context& ctx, std::string remote, Args&&... args)
      : ctx_(ctx), stream_(std::forward<Args>(args)...), timer_(stream_.get_executor()), remote_(std::move(remote)) {}

  ~Session() override {
    if (admitted_) ctx_.connections.remove(handle_);
    ctx_.trimmer.touch();
  }

  // Once the registry took it; before start().
  void admitted(Connections::Handle handle) {
    handle_ = handle;
    admitted_ = true;
  }

  void start() {
    if constexpr (std::is_same_v<Stream, TlsStream>) {
      setDeadline(Clock::now() + std::chrono::seconds(ctx_.settings.requestTimeoutSeconds));
      stream_.async_handshake(ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code ec) {
        self->safely([&] {
          if (!ec) self->waitForRequest();
        });
      });
    } else {
      waitForRequest();
    }
  }

  void end() override {
    net::post(stream_.get_executor(), [self = this->shared_from_this()] { self->endOnThread(); });
  }

 private:
  tcp::socket& lowest() { return beast::get_lowest_layer(stream_); }

  void endOnThread() {
    stopping_ = true;
    if (busy_) return;
    beast::error_code ec;
    if (lowest().available(ec) > 0 && !ec) return;  // a request has arrived: it is answered
    closeNow();
  }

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
    } catch (...) {}
    closeNow();
  }

  // Idle keep-alive phase: nothing of the last request or answer is kept
  // (a plain connection waits for the socket to turn readable, with no
  // buffer at all); the idle timeout runs until the first byte, then the
  // whole request gets the (shorter) request timeout.
  void waitForRequest() {
    busy_ = false;
    if (stopping_) return closeNow();
    if (buffer_.size() > 0) return readRequest();  // the next request came with the last one
    timedOut_ = false;
    buffer_.shrink_to_fit();
    std::string().swap(method_);
    std::string().swap(target_);
    ctx_.connections.idle(handle_);
    setDeadline(Clock::now() + std::chrono::seconds(ctx_.settings.idleTimeoutSeconds));
    auto ready = [self = this->shared_from_this()](beast::error_code ec, std::size_t n = 0) {
      self->safely([&] {
        if (ec || self->timedOut_) return self->closeNow();
        self->buffer_.commit(n);
        self->ctx_.connections.busy(self->handle_);
        self->readRequest();
      });
    };
    if constexpr (std::is_same_v<Stream, TlsStream>) {
      stream_.async_read_some(buffer_.prepare(512), ready);
    } else {
      lowest().async_wait(tcp::socket::wait_read, [ready](beast::error_code ec) { ready(ec); });
    }
  }

  // The request timeout is our own timer rather than the stream's, which
  // would close the socket: a slow client still gets its 408.
  void readRequest() {
    busy_ = true;
    started_ = Clock::now();
    timedOut_ = false;
    client_.clear();
    setDeadline(started_ + std::chrono::seconds(ctx_.settings.requestTimeoutSeconds));
    parser_ = std::make_unique<bhttp::request_parser<bhttp::string_body>>();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(boost::none);  // set once the header says whose request it is (readBodyWithinLimit)
    bhttp::async_read_header(stream_, buffer_, *parser_,
                             [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                               self->safely([&] {
                                 if (ec) return self->finishRead(ec);
                                 self->readBody();
                               });
                             });
  }

  // The one deadline of whatever the connection waits for (the next request,
  // a request, an answer being written): past it, the socket's pending
  // operations are cancelled. The timer is armed again only when the new
  // deadline comes before the one it waits for; one that fires before the
  // deadline waits on, so a busy connection touches its timer about once
  // per request timeout rather than thrice per request.
  void setDeadline(Clock::time_point deadline) {
    deadline_ = deadline;
    if (!waiting_ || timer_.expiry() > deadline) arm(deadline);
  }

  // Each arming is a new generation: a wait that had fired just before it
  // was replaced touches nothing.
  void arm(Clock::time_point at) {
    const auto generation = ++timerGeneration_;
    waiting_ = true;
    timer_.expires_at(at);
    timer_.async_wait([weak = this->weak_from_this(), generation](beast::error_code ec) {
      auto self = weak.lock();
      if (ec || !self || self->timerGeneration_ != generation) return;
      self->waiting_ = false;
      if (Clock::now() < self->deadline_) return self->arm(self->deadline_);
      self->timedOut_ = true;
      beast::error_code ignored;
      self->lowest().cancel(ignored);
    });
  }

  // What the request is, from its header alone.
  void takeHeader() {
    auto& msg = parser_->get();
    method_ = std::string(msg.method_string());
    target_ = std::string(msg.target());
    keepAlive_ = msg.keep_alive();
    if (ctx_.settings.trustForwardedFor) {
      std::vector<std::string_view> lines;
      for (auto [it, end] = msg.equal_range("X-Forwarded-For"); it != end; ++it) lines.push_back(it->value());
      client_ = quillora::net::forwardedClient(lines, remote_);
    }
    request_ = std::make_unique<Request>();
    request_->method = method_;
    request_->target = target_;
    request_->contentType = std::string(msg[bhttp::field::content_type]);
    request_->authorization = std::string(msg[bhttp::field::authorization]);
    request_->origin = std::string(msg[bhttp::field::origin]);
    request_->clientAddress = client_.empty() ? remote_ : client_;
  }

  // On a route that needs sign-in, the token is checked before a byte of the
  // body is read: a client nobody signed in for is answered at once and the
  // connection closed, whatever length it announced.
  void readBody() {
    takeHeader();
    if (parser_->is_done()) return finishRead({});
    if (!ctx_.api.needsSignIn(*request_)) return readBodyWithinLimit();
    net::post(ctx_.workers, [self = this->shared_from_this(),
                             work = net::prefer(stream_.get_executor(), net::execution::outstanding_work.tracked)] {
      auto refusal = self->ctx_.api.admit(*self->request_);
      net::post(work, [self, refusal = std::move(refusal)]() mutable {
        self->safely([&] {
          if (self->timedOut_) return self->fail(408, "Request timed out");
          if (!refusal) return self->readBodyWithinLimit();
          self->keepAlive_ = false;
          self->respond(std::move(*refusal));
        });
      });
    });
  }

  // Clients that ask before sending a body (curl does above 1 KiB) get their
  // go-ahead; a body already over the limit is refused first.
  void readBodyWithinLimit() {
    const auto limit = ctx_.api.bodyLimit(*request_);
    parser_->body_limit(limit);
    const auto length = parser_->content_length();
    if (length && *length > limit) return finishRead(bhttp::error::body_limit);
    if (limit > ctx_.settings.maxBodyBytes)
      setDeadline(started_ + std::chrono::seconds(ctx_.settings.requestTimeoutSeconds) +
                  std::chrono::seconds(limit / kSlowestHonestBytesPerSecond));
    if (beast::iequals(parser_->get()[bhttp::field::expect], "100-continue")) {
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
    deadline_ = Clock::time_point::max();  // none while the answer is made
    onRead(ec);
  }

  void onRead(beast::error_code ec) {
    if (!parser_->is_header_done()) {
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

    // Trailers of a chunked body count against the header limit.
    if (fieldBytes(parser_->get()) > kHeaderLimit) return fail(431, "Request headers too large");
    request_->body = std::move(parser_->get().body());
    parser_.reset();

    const auto lane = ctx_.api.laneOf(*request_);
    if (lane == Api::Lane::memory) {
      auto response = ctx_.api.handle(*request_);
      request_.reset();
      return respond(std::move(response));
    }
    bulk_ = lane == Api::Lane::bulk;
    auto& pool = lane == Api::Lane::mail ? ctx_.mailers : bulk_ ? ctx_.bulk : ctx_.workers;
    // The tracked executor keeps this connection's network loop running
    // until the answer is back, also while the server stops; an AI run
    // answers later from another thread.
    net::post(pool, [self = this->shared_from_this(), request = std::move(request_), bulk = bulk_,
                     work = net::prefer(stream_.get_executor(), net::execution::outstanding_work.tracked)]() mutable {
      if (bulk) asBulkWork();
      self->ctx_.api.handle(*request, [self, work](Response response) {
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

  template <class Message>
  void setHead(Message& m, const Response& r) {
    m.version(11);
    m.result(static_cast<bhttp::status>(r.status));
    m.set(bhttp::field::server, "quillora-service");
    m.set(bhttp::field::content_type, "application/json; charset=utf-8");
    m.set(bhttp::field::cache_control, "no-store");
    m.set("X-Content-Type-Options", "nosniff");
    for (const auto& [name, value] : r.headers) m.set(name, value);
    m.keep_alive(keepAlive_ && !stopping_);
  }

  void respond(Response r) {
    writing_ = true;
    request_.reset();
    parser_.reset();
    status_ = r.status;
    answerKeepsAlive_ = keepAlive_ && !stopping_;
    sent_ = 0;
    setDeadline(Clock::now() + std::chrono::seconds(ctx_.settings.requestTimeoutSeconds));
    if (r.more) return respondInPieces(std::move(r));
    answer_ = std::make_unique<bhttp::response<bhttp::string_body>>();
    setHead(*answer_, r);
    answer_->body() = std::move(r.body);
    answer_->prepare_payload();
    // An answer to HEAD says how long the body would be, and sends none.
    if (method_ == "HEAD") answer_->body().clear();
    bhttp::async_write(stream_, *answer_, [self = this->shared_from_this()](beast::error_code ec, std::size_t bytes) {
      self->safely([&] {
        self->sent_ = bytes;
        self->onWritten(ec);
      });
    });
  }

  // A long answer goes out chunked, a piece at a time: the next piece is
  // made on a bulk worker once the last one is written.
  void respondInPieces(Response r) {
    pieces_ = std::make_unique<Chunked>();
    pieces_->head.emplace();
    setHead(*pieces_->head, r);
    pieces_->head->chunked(true);
    pieces_->writer.emplace(*pieces_->head);
    pieces_->piece = std::move(r.body);
    pieces_->more = std::move(r.more);
    bhttp::async_write_header(stream_, *pieces_->writer,
                              [self = this->shared_from_this()](beast::error_code ec, std::size_t bytes) {
                                self->safely([&] {
                                  self->sent_ += bytes;
                                  if (ec || self->method_ == "HEAD") return self->onWritten(ec);
                                  self->writePiece();
                                });
                              });
  }

  void writePiece() {
    auto written = [self = this->shared_from_this()](beast::error_code ec, std::size_t bytes) {
      self->safely([&] {
        self->sent_ += bytes;
        if (ec || self->pieces_->piece.empty()) return self->onWritten(ec);
        self->nextPiece();
      });
    };
    setDeadline(Clock::now() + std::chrono::seconds(ctx_.settings.requestTimeoutSeconds));
    if (pieces_->piece.empty()) net::async_write(stream_, bhttp::make_chunk_last(), written);
    else net::async_write(stream_, bhttp::make_chunk(net::buffer(pieces_->piece)), written);
  }

  void nextPiece() {
    std::string().swap(pieces_->piece);
    net::post(ctx_.bulk, [self = this->shared_from_this(),
                          work = net::prefer(stream_.get_executor(), net::execution::outstanding_work.tracked)] {
      asBulkWork();
      std::string piece;
      bool made = true;
      try {
        piece = self->pieces_->more();
      } catch (const std::exception& e) {
        logEvent(
            {{"event", "answer_cut"}, {"path", self->target_.substr(0, self->target_.find('?'))}, {"error", e.what()}});
        made = false;
      }
      net::post(work, [self, piece = std::move(piece), made]() mutable {
        self->safely([&] {
          // Halfway through a chunked answer, its status can no longer change.
          if (!made) return self->closeNow();
          self->pieces_->piece = std::move(piece);
          self->writePiece();
        });
      });
    });
  }

  void onWritten(beast::error_code ec) {
    writing_ = false;
    answer_.reset();
    pieces_.reset();
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
    ctx_.log.write(client_.empty() ? remote_ : client_, method_.empty() ? "-" : method_,
                   target_.empty() ? "-" : target_, status_, sent_, ms);
    busy_ = false;
    if (bulk_) ctx_.trimmer.touch();
    bulk_ = false;
    if (ec) return closeNow();
    if (!answerKeepsAlive_) return closeGracefully();
    waitForRequest();
  }

  void closeNow() noexcept {
    busy_ = false;
    beast::error_code ignored;
    timer_.cancel();
    if (!lowest().is_open()) return;
    lowest().shutdown(tcp::socket::shutdown_both, ignored);
    lowest().close(ignored);
  }

  // Stop sending, then read and drop what the client still sends for a
  // moment, so a client busy uploading a refused body still sees the answer
  // instead of a reset.
  void closeGracefully() {
    setDeadline(Clock::now() + std::chrono::seconds(2));
    if constexpr (std::is_same_v<Stream, TlsStream>) {
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) { self->closeNow(); });
    } else {
      beast::error_code ignored;
      lowest().shutdown(tcp::socket::shutdown_send, ignored);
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

  // A chunked answer on its way.
  struct Chunked {
    std::optional<bhttp::response<bhttp::empty_body>> head;
    std::optional<bhttp::response_serializer<bhttp::empty_body>> writer;
    std::string piece;  // the one being written; empty: the last chunk
    std::function<std::string()> more;
  };

  Context& ctx_;
  Stream stream_;
  net::steady_timer timer_;
  Connections::Handle handle_{};
  bool admitted_ = false;
  Clock::time_point deadline_ = Clock::time_point::max();
  std::uint64_t timerGeneration_ = 0;
  bool waiting_ = false;  // the timer waits for the current generation
  bool timedOut_ = false;
  bool busy_ = false;      // a request is being read, handled or answered
  bool writing_ = false;   // an answer is on its way
  bool stopping_ = false;  // the connection ends: this answer is the last
  bool keepAlive_ = true;
  bool answerKeepsAlive_ = true;
  bool bulk_ = false;  // the request ran on the bulk lane
  int status_ = 0;
  std::size_t sent_ = 0;
  std::string remote_;  // the peer
  beast::flat_buffer buffer_{kReadBufferLimit};
  // Only while a request is read, handled or answered:
  std::unique_ptr<bhttp::request_parser<bhttp::string_body>> parser_;
  std::unique_ptr<Request> request_;
  std::unique_ptr<bhttp::response<bhttp::string_body>> answer_;
  std::unique_ptr<Chunked> pieces_;
  std::string method_, target_;
  std::string client_;  // behind a trusted balancer: the client the request names
  Clock::time_point started_ = Clock::now();
};

// Over its client's cap, or at the overall cap with no idle connection to
// close for it, a new connection is closed at once. On the connection's own
// network thread, so what it frees when it closes is not mixed in memory with
// what the event loop keeps of every socket it had (made on the acceptor's).
void openSession(Context& ctx, ssl::context* tls, tcp::socket socket) {
  beast::error_code ec;
  socket.set_option(tcp::no_delay(true), ec);
  auto ep = socket.remote_endpoint(ec);
  std::string remote = "unknown";
  if (!ec) remote = quillora::net::canonicalAddress(ep.address().to_string()).value_or(ep.address().to_string());
  auto open = [&](auto session) {
    auto admission = ctx.connections.admit(session, quillora::net::clientLimitKey(remote));
    if (admission.verdict != Connections::Verdict::accepted) return;
    session->admitted(admission.handle);
    if (auto room = admission.makeRoom.lock()) room->end();
    session->start();
  };
  if (tls) open(std::make_shared<Session<TlsStream>>(ctx, remote, std::move(socket), *tls));
  else open(std::make_shared<Session<PlainStream>>(ctx, remote, std::move(socket)));
}

// One io_context per network thread: connections are spread over them and
// each connection stays on its thread, so no locking between threads. The
// acceptor has a thread of its own.
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(net::io_context& io, std::vector<std::unique_ptr<net::io_context>>& contexts, Context& ctx,
           ssl::context* tls, tcp::endpoint endpoint)
      : contexts_(contexts), ctx_(ctx), tls_(tls), acceptor_(io), backoff_(io) {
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
        auto executor = s.get_executor();
        net::post(executor, [ctx = &self->ctx_, tls = self->tls_, s = std::move(s)]() mutable {
          openSession(*ctx, tls, std::move(s));
        });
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

// A quarter of the CPUs: the rest stay free for the light requests.
int bulkDefault(int configured) {
  if (configured > 0) return configured;
  return std::max(2, static_cast<int>(std::thread::hardware_concurrency()) / 4);
}

}  // namespace

struct Server::Impl {
  const Settings& settings;
  Api& api;
  AccessLog& log;
  Shutdown& shutdown;
  int ioThreads, workerThreads, bulkThreads;

  std::mutex mutex;
  std::condition_variable changed;
  bool stopRequested = false;
  int running = 0;  // network threads (and the acceptor) still running

  // Declared so that connections, which die with the network loops, outlive
  // nothing they use.
  Connections connections;
  Trimmer trimmer;
  std::optional<net::thread_pool> workers, bulk, mailers;
  Context ctx;
  std::optional<ssl::context> tls;
  std::vector<std::unique_ptr<net::io_context>> contexts;
  net::io_context acceptorContext{1};
  std::vector<net::executor_work_guard<net::io_context::executor_type>> keepRunning;
  std::shared_ptr<Listener> listener;

  Impl(const Settings& s, Api& a, AccessLog& l, Shutdown& sd)
      : settings(s),
        api(a),
        log(l),
        shutdown(sd),
        ioThreads(defaultThreads(s.ioThreads, 1)),
        workerThreads(defaultThreads(s.workerThreads, 1)),
        bulkThreads(bulkDefault(s.bulkWorkerThreads)),
        connections(static_cast<std::size_t>(s.maxConnections), static_cast<std::size_t>(s.maxConnectionsPerClient)),
        workers(std::in_place, static_cast<std::size_t>(workerThreads)),
        bulk(std::in_place, static_cast<std::size_t>(bulkThreads)),
        mailers(std::in_place, 4),
        ctx{settings, api, log, *workers, *bulk, *mailers, connections, trimmer} {}

  // For the trimmer. Each network loop is one thread; the tasks posted to a
  // pool wait a moment for each other, so that each lands on a thread of
  // its own.
  void onEveryThread(const std::function<void()>& f) {
    struct Round {
      std::mutex mutex;
      std::condition_variable changed;
      std::map<const void*, std::size_t> arrived;  // per pool
      std::size_t done = 0;
    };
    auto round = std::make_shared<Round>();
    auto task = [round, f](const void* pool, std::size_t threads) {
      std::unique_lock lock(round->mutex);
      if (threads > 1) {
        ++round->arrived[pool];
        round->changed.notify_all();
        round->changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return round->arrived[pool] >= threads; });
      }
      lock.unlock();
      f();
      lock.lock();
      ++round->done;
      round->changed.notify_all();
    };
    std::size_t total = 0;
    for (auto& io : contexts) {
      ++total;
      net::post(*io, [task] { task(nullptr, 1); });
    }
    const std::pair<net::thread_pool*, int> pools[] = {{&*workers, workerThreads}, {&*bulk, bulkThreads}};
    for (const auto& [pool, threads] : pools)
      for (int i = 0; i < threads; ++i, ++total)
        net::post(*pool, [task, pool = pool, n = static_cast<std::size_t>(threads)] { task(pool, n); });
    std::unique_lock lock(round->mutex);
    round->changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return round->done == total; });
  }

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
    // Idle connections give their TLS record buffers back.
    SSL_CTX_set_mode(m.tls->native_handle(), SSL_MODE_RELEASE_BUFFERS);
  }
  auto address = net::ip::make_address(s.listen == "localhost" ? "127.0.0.1" : s.listen);
  m.trimmer.start([&m](const std::function<void()>& f) { m.onEveryThread(f); });
  m.listener = std::make_shared<Listener>(m.acceptorContext, m.contexts, m.ctx, m.tls ? &*m.tls : nullptr,
                                          tcp::endpoint(address, static_cast<unsigned short>(s.port)));
}

Server::~Server() { impl_->trimmer.stop(); }

unsigned short Server::port() const { return impl_->listener->port(); }

void Server::stop() {
  std::lock_guard lock(impl_->mutex);
  impl_->stopRequested = true;
  impl_->changed.notify_all();
}

void Server::run() {
  auto& m = *impl_;
  net::signal_set signals(m.acceptorContext, SIGINT, SIGTERM);
  signals.async_wait([this](beast::error_code ec, int) {
    if (!ec) stop();
  });
  m.listener->accept();
  logEvent({{"event", "listening"},
            {"address", m.settings.listen},
            {"port", port()},
            {"tls", m.tls.has_value()},
            {"ioThreads", m.ioThreads},
            {"maxConnections", m.settings.maxConnections},
            {"maxConnectionsPerClient", m.settings.maxConnectionsPerClient}});

  std::vector<std::thread> threads;
  m.running = m.ioThreads + 1;  // and the acceptor
  for (auto& io : m.contexts) threads.emplace_back([&m, &io] { m.runLoop(*io); });
  threads.emplace_back([&m] { m.runLoop(m.acceptorContext); });

  std::unique_lock lock(m.mutex);
  m.changed.wait(lock, [&] { return m.stopRequested; });
  lock.unlock();

  // Stop accepting, tell every connection, and let the network loops end
  // as their last connections close.
  const auto deadline = Clock::now() + std::chrono::seconds(m.settings.shutdownTimeoutSeconds);
  m.shutdown.begin(deadline);
  logEvent({{"event", "stopping"}, {"timeoutSeconds", m.settings.shutdownTimeoutSeconds}});
  net::post(m.acceptorContext, [&] {
    beast::error_code ignored;
    signals.cancel(ignored);
    m.listener->close();
  });
  for (auto& weak : m.connections.close())
    if (auto connection = weak.lock()) connection->end();
  m.keepRunning.clear();

  lock.lock();
  const bool finished = m.changed.wait_until(lock, deadline, [&] { return m.running == 0; });
  lock.unlock();
  if (!finished) {
    logEvent({{"event", "shutdown_deadline_passed"}, {"detail", "connections still open are cut"}});
    for (auto& io : m.contexts) io->stop();
    m.acceptorContext.stop();
  }
  for (auto& t : threads) t.join();
  // Queued work whose answer can no longer be written is dropped; work
  // under way finishes (mail and AI calls are bounded by the deadline itself).
  m.trimmer.stop();
  for (auto* pool : {&m.workers, &m.bulk, &m.mailers}) (*pool)->stop();
  for (auto* pool : {&m.workers, &m.bulk, &m.mailers}) (*pool)->join();
  // With the work they dropped, while the network loops still exist.
  for (auto* pool : {&m.workers, &m.bulk, &m.mailers}) pool->reset();
  // Answers still waiting for a provider hold work on these loops; finished
  // runs not yet in the history are stored.
  m.api.stop();
  logEvent({{"event", "stopped"}});
}

}  // namespace quillora::http
