#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "llm/catalogue.h"

namespace quillora::llm {

// One HTTP request to a provider, in its public format.
struct Outbound {
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;                  // empty: GET
};

// What came back from the wire: an HTTP answer, or a transport failure.
struct Transfer {
  // stopped: cut because the service is stopping.
  enum class Outcome { answered, timedOut, unreachable, tooLarge, stopped } outcome = Outcome::answered;
  long status = 0;
  std::string body;
};

struct Completion {
  std::string text;
  std::int64_t inputTokens = 0, outputTokens = 0, totalTokens = 0;
};

enum class Failure { refused, limited, unavailable, timedOut, unreadable, noText, other, stopped };

// The prompt is the one user message; nothing else is sent but the model and
// the output cap.
Outbound runRequest(const Provider& p, const std::string& model, const std::string& apiKey, const std::string& prompt,
                    int maxOutputTokens);
// The provider's model list: a cheap, side-effect-free call that tells whether the key is accepted.
Outbound listRequest(const Provider& p, const std::string& apiKey);

std::variant<Completion, Failure> readRun(WireFormat format, const Transfer& t);
// For a model listing: nothing when the key was accepted.
std::optional<Failure> readListing(WireFormat format, const Transfer& t);

// The user's text for a failure; provider texts never pass through.
std::string failureMessage(Failure f, const Provider& p, int timeoutSeconds, bool checkingKey = false);
int failureStatus(Failure f);  // 504 for a time-out, 503 when the service stopped the call, else 502

}  // namespace quillora::llm
