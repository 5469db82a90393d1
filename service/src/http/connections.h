#pragma once
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillora::http {

// What the server asks of an open connection (to make room for a new client,
// or because it stops): close now when idle, else after the answer in
// progress. Callable from any thread; the connection moves it to its own.
class Connection {
 public:
  virtual ~Connection() = default;
  virtual void end() = 0;
};

// Every open connection, bounded overall and per client address (the caller
// gives the client's key: an IPv6 client counts by its /64). At the overall
// cap the connection idle the longest is closed to make room, so a new client
// is still served; with none idle, the new one is refused. Once closed (the
// server stops) it takes no more.
class Connections {
  struct Slot;

 public:
  using Handle = std::list<Slot>::iterator;

  Connections(std::size_t overall, std::size_t perClient);  // perClient 0: no cap per client

  enum class Verdict { accepted, clientFull, full, closed };
  struct Admission {
    Verdict verdict = Verdict::closed;
    Handle handle{};                     // when accepted: give it back to idle(), busy() and remove()
    std::weak_ptr<Connection> makeRoom;  // the idle connection to close for it, if one was chosen
  };
  // A new connection starts idle: it has not sent a request yet.
  Admission admit(std::weak_ptr<Connection> connection, std::string clientKey);
  void idle(Handle h);  // waiting for its next request
  void busy(Handle h);  // a request is being read, handled or answered
  void remove(Handle h);
  std::vector<std::weak_ptr<Connection>> close();
  std::size_t open();  // not counting those chosen to make room

 private:
  struct Slot {
    std::weak_ptr<Connection> connection;
    std::string clientKey;
    std::list<Handle>::iterator idlePos;
    bool idle = false;
    bool leaving = false;  // chosen to make room: no longer counted
  };

  const std::size_t overall_, perClient_;
  std::mutex mutex_;
  bool closed_ = false;
  std::list<Slot> all_;
  std::list<Handle> idle_;  // longest idle first
  std::size_t leaving_ = 0;
  std::unordered_map<std::string, std::size_t> perClientOpen_;
};

}  // namespace quillora::http
