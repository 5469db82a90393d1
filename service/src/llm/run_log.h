#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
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
// runs that finished meanwhile, so a busy instance commits once for many runs
// and no answer waits for a commit. A history read first waits for the runs of
// its user still on their way, so it always shows them.
class RunLog {
 public:
  explicit RunLog(storage::Pool& pool);
  ~RunLog();
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  void add(RunRecord run);
  void waitStored(const std::string& userId);
  void stop();  // stores what is waiting, then ends the thread

 private:
  void loop();
  static void store(storage::Connection& c, const std::vector<RunRecord>& batch);

  storage::Pool& pool_;
  std::mutex mutex_;
  std::condition_variable wake_, stored_;
  std::vector<RunRecord> waiting_;
  std::unordered_map<std::string, int> unstored_;  // runs of each user not yet stored
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace quillora::llm
