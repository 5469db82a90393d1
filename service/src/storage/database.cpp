#include "storage/database.h"

namespace quillora::storage {

const std::string& Row::text(std::size_t i) const {
    const auto& c = cells_.at(i);
    if (!c) throw DatabaseError("unexpected NULL in column " + std::to_string(i));
    return *c;
}

std::int64_t Row::integer(std::size_t i) const { return std::stoll(text(i)); }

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
        used += row.integer(0);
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
