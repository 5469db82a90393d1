/*
 * Builds the HTTP request for a prompt run or a key check in one of three wire formats, and reads
 * the provider's answer back as a Completion or a Failure. After the transfer, readRun and
 * readListing first pass it through statusFailure, which handles transport outcomes and HTTP
 * statuses. Only then do they parse the JSON body of that same format. failureMessage and
 * failureStatus turn a Failure into the user's text and the status to answer with.
 */
#include "llm/provider_wire.h"

#include <nlohmann/json.hpp>

namespace quillora::llm {
namespace {

using json = nlohmann::json;

// Answers the value at key only when obj is an object and the value is a non-negative integer; a
// missing key, null, 12.5 or -3 all give 0. The is_object check matters because doc.value("usage",
// ...) returns whatever usage holds, even a string.
std::int64_t count(const json& obj, const char* key) {
  if (!obj.is_object()) return 0;
  auto it = obj.find(key);
  return it != obj.end() && it->is_number_integer() && it->get<std::int64_t>() >= 0 ? it->get<std::int64_t>() : 0;
}

// Text of a list of parts such as [{"type":"text","text":"..."}]; parts of other kinds are skipped.
bool appendTextParts(const json& parts, std::string& out) {
  // True only when at least one part was appended. A part without "type" counts as text, and a
  // non-array such as a null content gives false, which readRun turns into noText.
  if (!parts.is_array()) return false;
  bool any = false;
  for (const auto& part : parts) {
    if (!part.is_object() || !part.contains("text") || !part["text"].is_string()) continue;
    if (part.contains("type") && part["type"] != "text") continue;
    if (part.value("thought", false) == true) continue;  // a model's reasoning is not its answer
    out += part["text"].get<std::string>();
    any = true;
  }
  return any;
}

// HTTP statuses mean the same in the three formats, but for the Google one,
// which answers an unknown key with 400 API_KEY_INVALID.
std::optional<Failure> statusFailure(WireFormat format, const Transfer& t) {
  // Transport outcomes are mapped first, so status and body are only looked at for an answered
  // transfer.
  switch (t.outcome) {
    case Transfer::Outcome::timedOut: return Failure::timedOut;
    case Transfer::Outcome::unreachable: return Failure::unavailable;
    case Transfer::Outcome::tooLarge: return Failure::unreadable;
    case Transfer::Outcome::stopped: return Failure::stopped;
    case Transfer::Outcome::answered: break;
  }
  if (t.status >= 200 && t.status < 300) return std::nullopt;
  if (t.status == 401 || t.status == 403) return Failure::refused;
  if (t.status == 429) return Failure::limited;
  if (t.status >= 500) return Failure::unavailable;
  // Any other 4xx, e.g. 404, or a 400 in the other two formats, ends as other.
  if (format == WireFormat::generateContent && t.status == 400 && t.body.find("API_KEY_INVALID") != std::string::npos)
    return Failure::refused;
  return Failure::other;
}

}  // namespace

// Each format gets its own path, auth header and body shape, built from the model, the single user
// message and the output cap. The JSON content type is added after the switch for all three.
Outbound runRequest(const Provider& p, const std::string& model, const std::string& key, const std::string& prompt,
                    int maxOutputTokens) {
  Outbound out;
  json body;
  switch (p.format) {
    case WireFormat::chatCompletions:
      out.url = p.baseUrl + "/v1/chat/completions";
      out.headers = {"Authorization: Bearer " + key};
      body = {{"model", model},
              {"messages", json::array({{{"role", "user"}, {"content", prompt}}})},
              {"max_completion_tokens", maxOutputTokens}};
      break;
    case WireFormat::messages:
      out.url = p.baseUrl + "/v1/messages";
      out.headers = {"x-api-key: " + key, "anthropic-version: 2023-06-01"};
      body = {{"model", model},
              {"max_tokens", maxOutputTokens},
              {"messages", json::array({{{"role", "user"}, {"content", prompt}}})}};
      break;
    case WireFormat::generateContent:
      // The key goes in a header, never in the URL, which may be logged on the way.
      out.url = p.baseUrl + "/v1beta/models/" + model + ":generateContent";
      out.headers = {"x-goog-api-key: " + key};
      body = {{"contents", json::array({{{"role", "user"}, {"parts", json::array({{{"text", prompt}}})}}})},
              {"generationConfig", {{"maxOutputTokens", maxOutputTokens}}}};
      break;
  }
  out.headers.push_back("Content-Type: application/json");
  out.body = body.dump();
  return out;
}

Outbound listRequest(const Provider& p, const std::string& key) {
  switch (p.format) {
    case WireFormat::chatCompletions: return {p.baseUrl + "/v1/models", {"Authorization: Bearer " + key}, ""};
    case WireFormat::messages:
      return {p.baseUrl + "/v1/models", {"x-api-key: " + key, "anthropic-version: 2023-06-01"}, ""};
    case WireFormat::generateContent: return {p.baseUrl + "/v1beta/models", {"x-goog-api-key: " + key}, ""};
  }
  // Reached only for a value outside the three enumerators.
  return {};
}

std::variant<Completion, Failure> readRun(WireFormat format, const Transfer& t) {
  if (auto failed = statusFailure(format, t)) return *failed;
  // Parsed without exceptions: invalid JSON gives a discarded value, which is not an object and so
  // ends as unreadable.
  json doc = json::parse(t.body, nullptr, false);
  if (!doc.is_object()) return Failure::unreadable;
  Completion c;
  bool hasText = false;
  switch (format) {
    case WireFormat::chatCompletions: {
      if (!doc.contains("choices") || !doc["choices"].is_array()) return Failure::unreadable;
      // An empty choices array is not an error: hasText stays false, so the result is noText. A
      // string content is taken whole, even when it is empty.
      if (!doc["choices"].empty()) {
        const json& first = doc["choices"][0];
        if (!first.is_object() || !first.contains("message") || !first["message"].is_object())
          return Failure::unreadable;
        const json& content = first["message"].value("content", json());
        if (content.is_string()) {
          c.text = content.get<std::string>();
          hasText = true;
        } else {
          hasText = appendTextParts(content, c.text);
        }
      }
      const json usage = doc.value("usage", json::object());
      c.inputTokens = count(usage, "prompt_tokens");
      c.outputTokens = count(usage, "completion_tokens");
      c.totalTokens = count(usage, "total_tokens");
      break;
    }
    case WireFormat::messages: {
      if (!doc.contains("content") || !doc["content"].is_array()) return Failure::unreadable;
      hasText = appendTextParts(doc["content"], c.text);
      const json usage = doc.value("usage", json::object());
      c.inputTokens = count(usage, "input_tokens");
      c.outputTokens = count(usage, "output_tokens");
      break;
    }
    case WireFormat::generateContent: {
      if (!doc.contains("candidates")) {
        // A prompt blocked outright comes back with promptFeedback and no candidates.
        if (doc.contains("promptFeedback")) return Failure::noText;
        return Failure::unreadable;
      }
      if (!doc["candidates"].is_array()) return Failure::unreadable;
      if (!doc["candidates"].empty()) {
        const json& first = doc["candidates"][0];
        if (!first.is_object()) return Failure::unreadable;
        const json content = first.value("content", json::object());
        // A candidate without content, or content without a parts array, leaves hasText false
        // rather than failing as unreadable.
        hasText = content.is_object() && appendTextParts(content.value("parts", json()), c.text);
      }
      const json usage = doc.value("usageMetadata", json::object());
      c.inputTokens = count(usage, "promptTokenCount");
      c.outputTokens = count(usage, "candidatesTokenCount");
      c.totalTokens = count(usage, "totalTokenCount");
      break;
    }
  }
  if (!hasText) return Failure::noText;
  // Answers without a total get the sum, e.g. 12 input and 30 output tokens give 42; the messages
  // format sets no total, so it is always summed.
  if (c.totalTokens == 0) c.totalTokens = c.inputTokens + c.outputTokens;
  return c;
}

std::optional<Failure> readListing(WireFormat format, const Transfer& t) {
  // A key check needs only a 2xx answer whose body is a JSON object; the listing itself is not
  // read.
  if (auto failed = statusFailure(format, t)) return failed;
  json doc = json::parse(t.body, nullptr, false);
  if (!doc.is_object()) return Failure::unreadable;
  return std::nullopt;
}

std::string failureMessage(Failure f, const Provider& p, int timeoutSeconds, bool checkingKey) {
  const std::string& n = p.name;
  switch (f) {
    case Failure::refused: return n + " refused the API key. Check it in Settings.";
    case Failure::limited: return n + " is limiting requests for this key. Try again shortly.";
    case Failure::unavailable: return n + " is not available right now. Try again later.";
    // A timeoutSeconds of 1 gives "1 second."; 60 gives "60 seconds.".
    case Failure::timedOut:
      return n + " did not answer within " + std::to_string(timeoutSeconds) +
             (timeoutSeconds == 1 ? " second." : " seconds.");
    case Failure::unreadable: return n + " sent an answer that could not be read.";
    case Failure::stopped: return "The service is stopping. Try again in a moment.";
    case Failure::noText:
    case Failure::other: break;
  }
  // noText and other share this generic text, chosen by whether a key was being checked.
  return checkingKey ? n + " could not check this API key. Try again later." : n + " could not run this prompt.";
}

int failureStatus(Failure f) {
  if (f == Failure::timedOut) return 504;
  return f == Failure::stopped ? 503 : 502;
}

}  // namespace quillora::llm
