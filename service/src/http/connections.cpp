/*
 * Keeps a registry of open connections under one mutex, with a count per client and an
 * oldest-first list of idle connections. admit accepts a connection, refuses it, or marks the
 * oldest idle one as leaving and hands it back for the caller to close. idle and busy move a
 * handle on and off that list, and remove must follow for every accepted handle.
 */
#include "http/connections.h"

namespace quillora::http {

Connections::Connections(std::size_t overall, std::size_t perClient) : overall_(overall), perClient_(perClient) {}

Connections::Admission Connections::admit(std::weak_ptr<Connection> connection, std::string clientKey) {
  std::lock_guard lock(mutex_);
  Admission out;
  if (closed_) return out;
  auto& ofClient = perClientOpen_[clientKey];
  out.verdict = Verdict::clientFull;
  if (perClient_ > 0 && ofClient >= perClient_) return out;
  // Connections marked leaving no longer count, so with a limit of 100, 100 open and one idle, the
  // idle one leaves and the new one is accepted as the 100th.
  if (all_.size() - leaving_ >= overall_) {
    if (idle_.empty()) {
      // operator[] above made an entry, so a refused client with nothing open leaves none behind.
      if (ofClient == 0) perClientOpen_.erase(clientKey);
      out.verdict = Verdict::full;
      return out;
    }
    Handle oldest = idle_.front();
    idle_.pop_front();
    oldest->idle = false;
    oldest->leaving = true;
    ++leaving_;
    out.makeRoom = oldest->connection;
  }
  ++ofClient;
  out.verdict = Verdict::accepted;
  out.handle = all_.emplace(all_.end());
  out.handle->connection = std::move(connection);
  out.handle->clientKey = std::move(clientKey);
  out.handle->idle = true;
  out.handle->idlePos = idle_.insert(idle_.end(), out.handle);
  return out;
}

void Connections::idle(Handle h) {
  std::lock_guard lock(mutex_);
  // A leaving connection never rejoins the idle list, so it cannot be chosen for eviction twice.
  if (h->idle || h->leaving) return;
  h->idle = true;
  h->idlePos = idle_.insert(idle_.end(), h);
}

void Connections::busy(Handle h) {
  std::lock_guard lock(mutex_);
  if (!h->idle) return;
  idle_.erase(h->idlePos);
  h->idle = false;
}

void Connections::remove(Handle h) {
  std::lock_guard lock(mutex_);
  if (h->idle) idle_.erase(h->idlePos);
  if (h->leaving) --leaving_;
  auto it = perClientOpen_.find(h->clientKey);
  if (it != perClientOpen_.end() && --it->second == 0) perClientOpen_.erase(it);
  all_.erase(h);
}

// Later admits are refused; the entries stay until each connection calls remove.
std::vector<std::weak_ptr<Connection>> Connections::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  std::vector<std::weak_ptr<Connection>> out;
  for (const auto& slot : all_) out.push_back(slot.connection);
  return out;
}

std::size_t Connections::open() {
  std::lock_guard lock(mutex_);
  return all_.size() - leaving_;
}

}  // namespace quillora::http
