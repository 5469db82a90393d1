#include "llm/outbound.h"

#include <curl/curl.h>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace quillora::llm {
namespace {

constexpr std::size_t kMaxAnswerBytes = 8 * 1024 * 1024;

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

OutboundClient::OutboundClient(std::size_t maxInFlight, long timeoutMs)
    : maxInFlight_(maxInFlight), timeoutMs_(timeoutMs), multi_(curl_multi_init()) {
    if (!multi_) throw std::runtime_error("libcurl could not start");
    // Connections to each provider stay open between calls.
    curl_multi_setopt(multi(multi_), CURLMOPT_MAXCONNECTS, static_cast<long>(std::min<std::size_t>(maxInFlight, 1024)));
    thread_ = std::thread([this] { loop(); });
}

OutboundClient::~OutboundClient() {
    stop();
    curl_multi_cleanup(multi(multi_));
}

void OutboundClient::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
    }
    curl_multi_wakeup(multi(multi_));
    if (thread_.joinable()) thread_.join();
}

bool OutboundClient::submit(Outbound request, Callback done) {
    if (inFlight_.fetch_add(1) >= maxInFlight_) {
        inFlight_.fetch_sub(1);
        return false;
    }
    auto call = std::make_unique<Call>();
    call->request = std::move(request);
    call->done = std::move(done);
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            inFlight_.fetch_sub(1);
            return false;
        }
        incoming_.push_back(std::move(call));
    }
    curl_multi_wakeup(multi(multi_));
    return true;
}

void OutboundClient::loop() {
    std::map<CURL*, std::unique_ptr<Call>> running;
    for (;;) {
        std::vector<std::unique_ptr<Call>> fresh;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
            fresh.swap(incoming_);
        }
        for (auto& call : fresh) {
            CURL* e = curl_easy_init();
            call->easy = e;
            for (const auto& h : call->request.headers) call->headers = curl_slist_append(call->headers, h.c_str());
            curl_easy_setopt(e, CURLOPT_URL, call->request.url.c_str());
            curl_easy_setopt(e, CURLOPT_HTTPHEADER, call->headers);
            if (!call->request.body.empty()) {
                curl_easy_setopt(e, CURLOPT_POSTFIELDS, call->request.body.data());
                curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call->request.body.size()));
            }
            curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
            curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
            curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, timeoutMs_);
            curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, std::min(timeoutMs_, 10000L));
            curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
            curl_easy_setopt(e, CURLOPT_USERAGENT, "quillora-service");
            curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Call::write);
            curl_easy_setopt(e, CURLOPT_WRITEDATA, call.get());
            // "Expect: 100-continue" would cost a round trip on every larger prompt.
            call->headers = curl_slist_append(call->headers, "Expect:");
            curl_easy_setopt(e, CURLOPT_HTTPHEADER, call->headers);
            curl_multi_add_handle(multi(multi_), e);
            running.emplace(e, std::move(call));
        }

        int active = 0;
        curl_multi_perform(multi(multi_), &active);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi(multi_), &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            auto it = running.find(msg->easy_handle);
            if (it == running.end()) continue;
            auto call = std::move(it->second);
            running.erase(it);
            curl_multi_remove_handle(multi(multi_), call->easy);
            Transfer t;
            const CURLcode code = msg->data.result;
            if (code == CURLE_OK) {
                curl_easy_getinfo(call->easy, CURLINFO_RESPONSE_CODE, &t.status);
                t.body = std::move(call->answer);
            } else if (call->tooLarge) {
                t.outcome = Transfer::Outcome::tooLarge;
            } else if (code == CURLE_OPERATION_TIMEDOUT) {
                // A request never sent (no connection) is an unreachable provider, not a slow one.
                long sent = 0;
                curl_easy_getinfo(call->easy, CURLINFO_REQUEST_SIZE, &sent);
                t.outcome = sent > 0 ? Transfer::Outcome::timedOut : Transfer::Outcome::unreachable;
            } else {
                t.outcome = Transfer::Outcome::unreachable;
            }
            inFlight_.fetch_sub(1);
            call->done(std::move(t));
        }
        curl_multi_poll(multi(multi_), nullptr, 0, 1000, nullptr);
    }
    for (auto& [easy, call] : running) {
        curl_multi_remove_handle(multi(multi_), easy);
        inFlight_.fetch_sub(1);
    }
}

}  // namespace quillora::llm
