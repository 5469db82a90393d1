/*
 * Reads result cells by column name, lends pooled connections and sizes keyset pages.
 * Pool::acquire reuses an idle connection, or opens one while fewer than size_ are open, and
 * otherwise waits; a Lease returns its connection through release when destroyed, which keeps a
 * healthy one idle and drops a broken one to free its slot.
 */
#include "storage/database.h"

namespace quillora::storage {

const std::optional<std::string>& Row::cell(std::string_view column) const {
  for (std::size_t i = 0; i < columns_->size(); ++i)
    if ((*columns_)[i] == column) return cells_.at(i);
  std::string have;
  for (const auto& c : *columns_) have += (have.empty() ? "" : ", ") + c;
  // The message lists the columns the statement returned, e.g. no column "x" in the result (id,
  // bytes).
  throw DatabaseError("no column \"" + std::string(column) + "\" in the result (" + have + ")");
}

const std::string& Row::text(std::string_view column) const {
  const auto& c = cell(column);
  if (!c) throw DatabaseError("unexpected NULL in column " + std::string(column));
  return *c;
}

std::int64_t Row::integer(std::string_view column) const { return std::stoll(text(column)); }

Pool::Pool(std::unique_ptr<Database> db, std::size_t size) : db_(std::move(db)), size_(size) {}
Pool::~Pool() = default;

Pool::Lease::~Lease() {
  if (pool_ && conn_) pool_->release(std::move(conn_));
}

Pool::Lease Pool::acquire() {
  std::unique_lock lock(mutex_);
  available_.wait(lock, [&] { return !idle_.empty() || open_ < size_; });
  if (!idle_.empty()) {
    auto c = std::move(idle_.back());
    idle_.pop_back();
    return Lease(*this, std::move(c));
  }
  // The slot is counted before unlocking, so concurrent acquirers cannot pass size_ while connect
  // runs; a failed connect returns the slot and wakes one waiter.
  ++open_;
  lock.unlock();
  try {
    return Lease(*this, db_->connect());
  } catch (...) {
    lock.lock();
    --open_;
    available_.notify_one();
    throw;
  }
}

void Pool::release(std::unique_ptr<Connection> c) {
  std::lock_guard lock(mutex_);
  if (c->healthy()) idle_.push_back(std::move(c));
  else --open_;  // a broken connection is dropped; the next acquire opens a new one
  available_.notify_one();
}

PageFit fitPage(Connection& c, std::string_view sizesSql, const Params& params, std::int64_t budget,
                std::size_t listed) {
  const auto sizes = c.query(sizesSql, params);
  PageFit fit;
  std::int64_t used = 0;
  for (const auto& row : sizes) {
    used += row.integer("bytes");
    // The first row is taken even when over budget: with budget 100 and sizes 150, 20, the result
    // is one row, incomplete.
    if (fit.rows > 0 && used > budget) {
      fit.complete = false;
      return fit;
    }
    ++fit.rows;
  }
  fit.complete = sizes.size() < listed;
  return fit;
}

}  // namespace quillora::storage
