#pragma once
#include <memory>
#include <string>

#include "common/shutdown.h"
#include "settings.h"

namespace quillora::mail {

struct Message {
  std::string to;  // a checked address, never user text with line breaks
  std::string subject;
  std::string body;
};

class Mailer {
 public:
  virtual ~Mailer() = default;
  virtual void send(const Message& message) = 0;  // throws std::runtime_error on failure
};

// SMTP when a host is set, otherwise files in the outbox folder. A delivery
// never runs past the shutdown deadline.
std::unique_ptr<Mailer> makeMailer(const Settings& settings, const Shutdown& shutdown);
std::unique_ptr<Mailer> makeOutboxMailer(const std::string& dir, const std::string& from);

// The RFC 5322 text sent or stored.
std::string renderMessage(const std::string& from, const Message& message);

}  // namespace quillora::mail
