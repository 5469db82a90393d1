#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "storage/database.h"

namespace quillora::llm {

// One finished run for the history.
struct RunRecord {
    std::string userId;
    storage::Param promptId = nullptr;
    std::string providerId, model, prompt;
    storage::Param variables = nullptr;  // JSON text or null
    bool succeeded = false;
    std::string errorMessage{}, output{};
    std::int64_t inputTokens = 0, outputTokens = 0, totalTokens = 0, latencyMs = 0;
};

// Writes finished runs to the history in batches, one transaction for all the
// runs that finished meanwhile, so a busy instance commits once for many runs.
// Each run's `then` is called once its batch is stored (or has failed, which
// is logged: the answer still goes back, as the provider has done the work).
class RunLog {
public:
    explicit RunLog(storage::Pool& pool);
    ~RunLog();
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    void add(RunRecord run, std::function<void()> then);
    void stop();  // stores what is waiting, then ends the thread

private:
    void loop();
    static void store(storage::Connection& c, const std::vector<std::pair<RunRecord, std::function<void()>>>& batch);

    storage::Pool& pool_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::pair<RunRecord, std::function<void()>>> waiting_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace quillora::llm
