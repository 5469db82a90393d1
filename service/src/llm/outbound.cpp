/*
 * Runs every provider request on one thread with libcurl's multi interface driven by epoll. submit
 * may be called from any thread: it reserves an in-flight slot, queues the call under the mutex
 * and writes the eventfd. The loop thread then builds the easy handle, lets curl drive its sockets
 * and timers through Loop, and on completion turns the result into a Transfer for the callback on
 * that thread. Once shutdown begins a cutoff ends the calls still running with a stopped outcome,
 * and stop breaks the loop, dropping what is left without callbacks.
 */
#include "llm/outbound.h"

#include <curl/curl.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <stdexcept>

namespace quillora::llm {
namespace {

// Answers above 8 MiB are aborted and reported as tooLarge.
constexpr std::size_t kMaxAnswerBytes = 8 * 1024 * 1024;
using Clock = std::chrono::steady_clock;

CURLM* multi(void* m) { return static_cast<CURLM*>(m); }

}  // namespace

struct OutboundClient::Call {
  Outbound request;
  Callback done;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string answer;
  bool tooLarge = false;

  ~Call() {
    if (easy) curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
  }

  // Returning a count other than what curl passed in makes it abort the transfer with a write
  // error; tooLarge records that this abort was the size cap.
  static size_t write(char* data, size_t size, size_t count, void* self) {
    auto* call = static_cast<Call*>(self);
    if (call->answer.size() + size * count > kMaxAnswerBytes) {
      call->tooLarge = true;
      return 0;  // aborts the transfer
    }
    call->answer.append(data, size * count);
    return size * count;
  }
};

// libcurl's socket interface: it names the sockets to watch and when to call
// back, and each event wakes only its own transfer, however many are waiting.
struct OutboundClient::Loop {
  int epoll = -1;
  std::optional<Clock::time_point> deadline;

  // curl reports each socket's wanted events; MOD is tried first and ADD used when the socket is
  // not yet registered.
  static int onSocket(CURL*, curl_socket_t s, int what, void* self, void*) {
    auto* loop = static_cast<Loop*>(self);
    if (what == CURL_POLL_REMOVE) {
      epoll_ctl(loop->epoll, EPOLL_CTL_DEL, s, nullptr);
      return 0;
    }
    epoll_event ev{};
    ev.events = (what & CURL_POLL_IN ? EPOLLIN : 0u) | (what & CURL_POLL_OUT ? EPOLLOUT : 0u);
    ev.data.fd = s;
    if (epoll_ctl(loop->epoll, EPOLL_CTL_MOD, s, &ev) != 0) epoll_ctl(loop->epoll, EPOLL_CTL_ADD, s, &ev);
    return 0;
  }

  // A negative ms removes the timer; 0 asks for action on the next pass.
  static int onTimer(CURLM*, long ms, void* self) {
    auto* loop = static_cast<Loop*>(self);
    if (ms < 0) loop->deadline.reset();
    else loop->deadline = Clock::now() + std::chrono::milliseconds(ms);
    return 0;
  }

  // -1 waits for socket events only; otherwise the wait is from 0 (timer already due) up to 60
  // seconds.
  int waitMs() const {
    if (!deadline) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
  }
};

OutboundClient::OutboundClient(std::size_t maxInFlight, long timeoutMs, Shutdown& shutdown)
    : maxInFlight_(maxInFlight),
      timeoutMs_(timeoutMs),
      shutdown_(shutdown),
      multi_(curl_multi_init()),
      wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!multi_ || wake_ < 0) throw std::runtime_error("libcurl could not start");
  // Wakes the loop as soon as shutdown begins so it can set its cutoff.
  shutdown.onBegin([this] { wake(); });
  // Connections to each provider stay open between calls.
  curl_multi_setopt(multi(multi_), CURLMOPT_MAXCONNECTS, static_cast<long>(std::min<std::size_t>(maxInFlight, 1024)));
  thread_ = std::thread([this] { loop(); });
}

OutboundClient::~OutboundClient() {
  stop();
  curl_multi_cleanup(multi(multi_));
  ::close(wake_);
}

void OutboundClient::wake() {
  std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
}

void OutboundClient::stop() {
  {
    std::lock_guard lock(mutex_);
    // A second call returns here, so stop from both the service and the destructor is harmless.
    if (stopping_) return;
    stopping_ = true;
  }
  wake();
  if (thread_.joinable()) thread_.join();
}

bool OutboundClient::submit(Outbound request, Callback done) {
  // Reserves a slot first and gives it back when over; e.g. with a cap of 4 and 4 running,
  // fetch_add returns 4 and the call is refused.
  if (inFlight_.fetch_add(1) >= maxInFlight_) {
    inFlight_.fetch_sub(1);
    return false;
  }
  auto call = std::make_unique<Call>();
  call->request = std::move(request);
  call->done = std::move(done);
  {
    std::lock_guard lock(mutex_);
    // Checked under the mutex the loop uses for its own stopping check, so a call is either queued
    // before the loop breaks or refused here.
    if (stopping_) {
      inFlight_.fetch_sub(1);
      return false;
    }
    incoming_.push_back(std::move(call));
  }
  wake();
  return true;
}

void OutboundClient::loop() {
  pthread_setname_np(pthread_self(), "llm-calls");
  Loop loop;
  loop.epoll = epoll_create1(EPOLL_CLOEXEC);
  epoll_event wakeEvent{};
  wakeEvent.events = EPOLLIN;
  wakeEvent.data.fd = wake_;
  epoll_ctl(loop.epoll, EPOLL_CTL_ADD, wake_, &wakeEvent);
  curl_multi_setopt(multi(multi_), CURLMOPT_SOCKETFUNCTION, &Loop::onSocket);
  curl_multi_setopt(multi(multi_), CURLMOPT_SOCKETDATA, &loop);
  curl_multi_setopt(multi(multi_), CURLMOPT_TIMERFUNCTION, &Loop::onTimer);
  curl_multi_setopt(multi(multi_), CURLMOPT_TIMERDATA, &loop);

  std::map<CURL*, std::unique_ptr<Call>> running;
  auto finish = [&](std::unique_ptr<Call> call, Transfer t) {
    // The slot is freed before the callback runs, so a new submit made from the callback is not
    // refused for it.
    inFlight_.fetch_sub(1);
    call->done(std::move(t));
  };
  // Set once the service stops: calls still waiting then end, leaving a
  // moment before the deadline to write their answers.
  std::optional<Clock::time_point> cutoff;
  std::vector<epoll_event> events(256);
  int active = 0;
  for (;;) {
    int waitMs = loop.waitMs();
    // After the cutoff is set the wait never runs past it, so leftover calls end on time even
    // without socket events.
    if (cutoff && !running.empty()) {
      const auto untilCutoff = std::chrono::ceil<std::chrono::milliseconds>(*cutoff - Clock::now()).count();
      const int capped = static_cast<int>(std::max<long long>(0, untilCutoff));
      waitMs = waitMs < 0 ? capped : std::min(waitMs, capped);
    }
    const int n = epoll_wait(loop.epoll, events.data(), static_cast<int>(events.size()), waitMs);
    bool woken = false;
    for (int i = 0; i < n; ++i) {
      if (events[i].data.fd == wake_) {
        woken = true;
        continue;
      }
      int flags = 0;
      if (events[i].events & EPOLLIN) flags |= CURL_CSELECT_IN;
      if (events[i].events & EPOLLOUT) flags |= CURL_CSELECT_OUT;
      if (events[i].events & (EPOLLERR | EPOLLHUP)) flags |= CURL_CSELECT_ERR;
      curl_multi_socket_action(multi(multi_), events[i].data.fd, flags, &active);
    }
    if (loop.deadline && Clock::now() >= *loop.deadline) {
      loop.deadline.reset();
      curl_multi_socket_action(multi(multi_), CURL_SOCKET_TIMEOUT, 0, &active);
    }
    if (woken) {
      std::uint64_t count;
      // The eventfd is nonblocking, so reading ends with EAGAIN once the counter is drained.
      while (::read(wake_, &count, sizeof count) > 0) {}
      std::vector<std::unique_ptr<Call>> fresh;
      {
        std::lock_guard lock(mutex_);
        // Calls just taken in are destroyed with `fresh` without their callbacks.
        if (stopping_) break;
        fresh.swap(incoming_);
      }
      if (!cutoff && shutdown_.begun()) {
        const auto left = shutdown_.remaining(std::chrono::hours(1));
        // Keeps a quarter of the time left, at most one second, for the answers to be written:
        // with 8 s left the cutoff is 7 s away, with 2 s left it is 1.5 s away.
        cutoff = Clock::now() + left - std::min<std::chrono::milliseconds>(std::chrono::seconds(1), left / 4);
      }
      for (auto& call : fresh) {
        CURL* e = curl_easy_init();
        call->easy = e;
        for (const auto& h : call->request.headers) call->headers = curl_slist_append(call->headers, h.c_str());
        // "Expect: 100-continue" would cost a round trip on every larger prompt.
        call->headers = curl_slist_append(call->headers, "Expect:");
        curl_easy_setopt(e, CURLOPT_URL, call->request.url.c_str());
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, call->headers);
        if (!call->request.body.empty()) {
          curl_easy_setopt(e, CURLOPT_POSTFIELDS, call->request.body.data());
          curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call->request.body.size()));
        }
        // Only http and https, and redirects are not followed.
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        // Needed when curl runs in a thread, so name lookups do not use signals.
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, timeoutMs_);
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, std::min(timeoutMs_, 10000L));
        // An empty string offers every encoding this libcurl supports and has it decode the
        // answer.
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(e, CURLOPT_USERAGENT, "quillora-service");
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Call::write);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, call.get());
        running.emplace(e, std::move(call));
        curl_multi_add_handle(multi(multi_), e);  // curl asks for a timer to start it
      }
    }

    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi(multi_), &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      auto it = running.find(msg->easy_handle);
      if (it == running.end()) continue;
      auto call = std::move(it->second);
      running.erase(it);
      const CURLcode code = msg->data.result;
      curl_multi_remove_handle(multi(multi_), call->easy);
      Transfer t;
      if (code == CURLE_OK) {
        curl_easy_getinfo(call->easy, CURLINFO_RESPONSE_CODE, &t.status);
        t.body = std::move(call->answer);
      } else if (call->tooLarge) {
        t.outcome = Transfer::Outcome::tooLarge;
      } else if (code == CURLE_OPERATION_TIMEDOUT) {
        // A request never sent (no connection) is an unreachable provider, not a slow one.
        long sent = 0;
        curl_easy_getinfo(call->easy, CURLINFO_REQUEST_SIZE, &sent);
        // CURLINFO_REQUEST_SIZE stays 0 when no request bytes went out.
        t.outcome = sent > 0 ? Transfer::Outcome::timedOut : Transfer::Outcome::unreachable;
      } else {
        t.outcome = Transfer::Outcome::unreachable;
      }
      finish(std::move(call), std::move(t));
    }
    // Once the cutoff has passed every running call ends as stopped, including calls added in this
    // same pass.
    if (cutoff && Clock::now() >= *cutoff) {
      for (auto& [easy, call] : running) {
        curl_multi_remove_handle(multi(multi_), easy);
        Transfer t;
        t.outcome = Transfer::Outcome::stopped;
        finish(std::move(call), std::move(t));
      }
      running.clear();
    }
  }
  // After stop no callback is called; the handles leave the multi handle and their slots are
  // freed, and the Call objects go with the map.
  for (auto& [easy, call] : running) {
    curl_multi_remove_handle(multi(multi_), easy);
    inFlight_.fetch_sub(1);
  }
  // The callbacks point at the local Loop, which ends with this function.
  curl_multi_setopt(multi(multi_), CURLMOPT_SOCKETFUNCTION, nullptr);
  curl_multi_setopt(multi(multi_), CURLMOPT_TIMERFUNCTION, nullptr);
  ::close(loop.epoll);
}

}  // namespace quillora::llm
