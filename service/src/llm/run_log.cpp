/*
 * Queues finished runs and has one background thread write them to llm_runs. add counts each run
 * against its user. loop takes the whole queue under the mutex and stores it in one transaction.
 * Then it lowers the counts and wakes waitStored callers, whether or not the write succeeded.
 */
#include "llm/run_log.h"

#include <pthread.h>
#include <nlohmann/json.hpp>

#include <iostream>
#include <unordered_map>

#include "common/clock.h"
#include "common/crypto.h"

namespace quillora::llm {

namespace {

// Rows per INSERT: powers of two, so a connection prepares only a few statement texts.
constexpr std::size_t kRowsMax = 64;

// Newest first in history: a run's time is kept after the user's previous one
// (and after the user's earlier runs of the same batch), so runs finishing in
// one millisecond keep an order.
std::string insertSql(std::size_t rows) {
  // $1 is the shared now, and each row takes 15 parameters: 14 columns and then its offset. For
  // one row, $2..$15 are the columns, $3 is user_id (n - 13 after the 14 columns) and $16 is the
  // offset.
  std::string sql =
      "INSERT INTO llm_runs (id, user_id, prompt_id, provider_id, model, final_prompt, input_variables, status, "
      "error_message, output, input_tokens, output_tokens, total_tokens, latency_ms, created_at) VALUES ";
  std::size_t n = 2;
  auto p = [&n] { return "$" + std::to_string(n++); };
  for (std::size_t r = 0; r < rows; ++r) {
    sql += r ? ", (" : "(";
    for (int column = 0; column < 14; ++column) sql += p() + ", ";
    const std::string user = "$" + std::to_string(n - 13), offset = "CAST(" + p() + " AS BIGINT)";
    const std::string latest = "(SELECT MAX(created_at) FROM llm_runs WHERE user_id = " + user + ")";
    // Rows of one user get distinct times through their offset. With a latest time of 5000 and now
    // at 4990, offsets 0 and 1 give 5001 and 5002.
    sql += "CASE WHEN COALESCE(" + latest + ", 0) >= CAST($1 AS BIGINT) THEN " + latest + " + 1 + " + offset +
           " ELSE CAST($1 AS BIGINT) + " + offset + " END)";
  }
  return sql;
}

}  // namespace

void RunLog::store(storage::Connection& c, const std::vector<RunRecord>& batch) {
  std::unordered_map<std::string, std::int64_t> perUser;  // runs of each user so far in this batch
  std::size_t done = 0;
  while (done < batch.size()) {
    std::size_t rows = kRowsMax;
    while (rows > batch.size() - done) rows /= 2;
    storage::Params params{nowMs()};
    for (std::size_t i = done; i < done + rows; ++i) {
      const RunRecord& r = batch[i];
      // perUser counts from 0 for each user across the whole batch, so offsets keep rising between
      // chunks.
      for (storage::Param v :
           {storage::Param(crypto::newId()), storage::Param(r.userId), r.promptId, storage::Param(r.providerId),
            storage::Param(r.model), storage::Param(r.prompt), r.variables,
            storage::Param(std::string(r.succeeded ? "success" : "error")),
            r.succeeded ? storage::Param(nullptr) : storage::Param(r.errorMessage),
            r.succeeded ? storage::Param(r.output) : storage::Param(nullptr), storage::Param(r.inputTokens),
            storage::Param(r.outputTokens), storage::Param(r.totalTokens), storage::Param(r.latencyMs),
            storage::Param(perUser[r.userId]++)})
        params.push_back(std::move(v));
    }
    c.query(insertSql(rows), params);
    done += rows;
  }
}

// thread_ is declared last, so every other member exists before loop starts.
RunLog::RunLog(storage::Pool& pool) : pool_(pool), thread_([this] { loop(); }) {}

RunLog::~RunLog() { stop(); }

void RunLog::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void RunLog::add(RunRecord run) {
  {
    std::lock_guard lock(mutex_);
    ++unstored_[run.userId];
    waiting_.push_back(std::move(run));
  }
  wake_.notify_one();
}

void RunLog::waitStored(const std::string& userId) {
  std::unique_lock lock(mutex_);
  stored_.wait(lock, [&] { return !unstored_.count(userId); });
}

void RunLog::loop() {
  pthread_setname_np(pthread_self(), "llm-history");
  for (;;) {
    std::vector<RunRecord> batch;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
      // The loop exits only once the queue is empty, so stop first stores everything queued before
      // it.
      if (waiting_.empty()) return;  // stopping, nothing left
      batch.swap(waiting_);
    }
    try {
      pool_.transact(true, [&](storage::Connection& c) { store(c, batch); });
    } catch (const std::exception& e) {
      std::cerr << nlohmann::json{{"event", "runs_not_recorded"}, {"runs", batch.size()}, {"error", e.what()}}.dump()
                << std::endl;
    }
    {
      std::lock_guard lock(mutex_);
      // Counts go down even when the transaction threw, or waitStored would wait on that user
      // forever.
      for (const auto& r : batch)
        if (auto it = unstored_.find(r.userId); it != unstored_.end() && --it->second == 0) unstored_.erase(it);
    }
    stored_.notify_all();
  }
}

}  // namespace quillora::llm
