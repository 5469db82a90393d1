/*
 * Serves the AI endpoints on the users' own provider keys. Each call checks its body, spends one
 * slot of the per-user minute limit, then opens the sealed key. Calls that reach a provider go
 * through `send`. It queues the request on the outbound client and, when curl finishes, moves the
 * reply to the four finisher threads. There the reply is read, refused keys are marked, runs are
 * logged and `Finish` is called. `stop` ends the outbound loop before the finishers, so no
 * callback is posted to a pool that is gone.
 */
#include "llm/llm_service.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <optional>

#include "common/clock.h"
#include "common/error.h"
#include "common/iso_time.h"
#include "common/json_fields.h"
#include "common/text.h"
#include "storage/rate_limits.h"

namespace quillora::llm {
namespace {

// Counted in UTF-8 characters by promptText; caps the custom instruction of enhance and the
// description of generate.
constexpr std::size_t kInstructionMax = 2000;  // description and custom instruction, in characters
constexpr std::size_t kApiKeyMax = 500;
constexpr std::size_t kPromptIdMax = 200;
// history returns 20 rows when no limit is given and never more than 100, whatever the query asks.
constexpr int kHistoryDefault = 20, kHistoryMax = 100;

using Steady = std::chrono::steady_clock;

// Returns a reference into catalogue_; the lambdas below capture it by reference, which holds
// because the catalogue lives as long as the service.
const Provider& providerOf(const Catalogue& catalogue, const json& body) {
  std::string id = fields::requireString(body, "providerId");
  const Provider* p = catalogue.find(id);
  if (!p) throw invalid("Unknown AI provider. Choose one from the list.");
  return *p;
}

// A text sent to a provider: not blank, within its cap, no NUL.
std::string promptText(const json& body, const char* key, std::size_t maxChars, const char* what) {
  std::string value = fields::requireString(body, key);
  // Whitespace-only text is refused, but the untrimmed value is what gets returned and sent.
  if (text::trim(value).empty()) throw invalid(std::string(what) + " is empty");
  if (text::hasNul(value)) throw invalid(std::string(what) + " cannot contain NUL characters");
  // The cap is in characters, not bytes, so a 2000-character text of accented letters still passes
  // kInstructionMax.
  if (text::utf8Length(value) > maxChars)
    throw invalid(std::string(what) + " is over " + std::to_string(maxChars) + " characters");
  return value;
}

// Provider output can carry NUL bytes; they are removed before it is stored or returned.
std::string stripNul(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '\0'), s.end());
  return s;
}

// Keys go into a request header: printable ASCII without blanks only.
std::string checkApiKey(const json& body) {
  std::string key = text::trim(fields::requireString(body, "apiKey"));
  if (key.empty()) throw invalid("Enter an API key");
  // Allows only 0x21 to 0x7e; bytes from 0x80 up fail one of the two bounds whether char is signed
  // or not.
  if (!std::all_of(key.begin(), key.end(), [](char c) { return c > 0x20 && c < 0x7f; }))
    throw invalid("An API key cannot contain blanks, control characters or letters outside ASCII");
  // The lower bound of 8 bytes also guarantees keyHint has four characters to take.
  if (key.size() < 8 || key.size() > kApiKeyMax) throw invalid("This does not look like an API key");
  return key;
}

// Four bullets plus the last four characters, e.g. a key ending in "1234" shows as bullets then
// "1234"; only this hint is kept in clear.
std::string keyHint(const std::string& key) { return "\u2022\u2022\u2022\u2022" + key.substr(key.size() - 4); }

json keyInfo(const std::string& providerId, const std::string& hint, bool valid) {
  return {{"providerId", providerId}, {"keyHint", hint}, {"isValid", valid}};
}

// A missing key gives the fallback; anything but 1 to 9 ASCII digits throws, so signs are refused
// and stoi cannot overflow an int (largest is 999999999).
int queryNumber(const std::map<std::string, std::string>& q, const char* key, int fallback) {
  auto it = q.find(key);
  if (it == q.end()) return fallback;
  const std::string& v = it->second;
  if (v.empty() || v.size() > 9 || v.find_first_not_of("0123456789") != std::string::npos)
    throw invalid(std::string(key) + " must be a whole number of 0 or more");
  return std::stoi(v);
}

json parsedOr(const std::optional<std::string>& text, json fallback) {
  if (!text) return fallback;
  // Parses without exceptions; bad JSON comes back as a discarded value and yields the fallback,
  // as does a NULL column.
  json j = json::parse(*text, nullptr, false);
  return j.is_discarded() ? fallback : j;
}

// With an instruction (the "custom" type) the model follows it; without one it gets the fixed
// improve task. Either way the prompt is fenced between <<< and >>>.
std::string improvePrompt(const std::string& content, const std::optional<std::string>& instruction) {
  std::string task = instruction ? "Rewrite the prompt below following this instruction: " + *instruction
                                 : std::string(
                                       "Improve the prompt below: make it clearer, more specific and better "
                                       "structured, keeping its intent and its language.");
  return task +
         "\nKeep every placeholder written as {{name}} and every snippet reference written as @{name} exactly as "
         "written.\nAnswer with the rewritten prompt only, without any preamble or explanation.\n\nPrompt:\n<<<\n" +
         content + "\n>>>";
}

// Asks for the "TITLE: " first line that splitGenerated takes apart.
std::string generatePrompt(const std::string& description) {
  return "Write a reusable prompt for an AI assistant from the description below. Where the user will give "
         "details each time, use placeholders written as {{name}} (letters, digits and underscores). Keep any "
         "{{variables}} and @{snippets} the description uses exactly as written.\nAnswer in this form: a first "
         "line \"TITLE: \" followed by a short title, then an empty line, then the prompt only, without any "
         "preamble or explanation.\n\nDescription:\n<<<\n" +
         description + "\n>>>";
}

}  // namespace

// E.g. "Title: **Weekly report**\n\nWrite a summary..." gives title "Weekly report" and the prompt
// "Write a summary...". With no newline, no title line or nothing after it, the whole trimmed
// reply is the prompt and the title is empty.
Generated splitGenerated(const std::string& reply) {
  const std::string whole = text::trim(reply);
  const auto eol = whole.find('\n');
  // With no newline eol is npos and substr takes the whole text, which is why the test below also
  // needs eol.
  const std::string first = text::trim(whole.substr(0, eol));
  // The "title:" match ignores ASCII case.
  if (text::toLowerAscii(first.substr(0, 6)) == "title:" && eol != std::string::npos) {
    std::string title = text::trim(first.substr(6));
    std::string rest = text::trim(whole.substr(eol + 1));
    if (!rest.empty()) {
      // Some models dress the title up as **Title** or "Title".
      auto strip = [&](const std::string& mark) {
        // Strips a mark only when it both opens and closes the title; "**" goes before the quote,
        // so **"Weekly"** ends as Weekly.
        if (title.size() >= 2 * mark.size() && title.rfind(mark, 0) == 0 &&
            title.compare(title.size() - mark.size(), mark.size(), mark) == 0)
          title = text::trim(title.substr(mark.size(), title.size() - 2 * mark.size()));
      };
      strip("**");
      strip("\"");
      // The title is cut by text::utf8Prefix to 120.
      return {rest, text::utf8Prefix(title, 120)};
    }
  }
  return {whole, ""};
}

// Four threads for reading replies and writing the database, so the single curl thread never waits
// on them.
struct LlmService::Finishers {
  boost::asio::thread_pool pool{4};
};

// The outbound client takes its timeout in milliseconds, so llmTimeoutSeconds is multiplied by
// 1000.
LlmService::LlmService(const Settings& settings, storage::Pool& pool, Catalogue catalogue, const KeyVault& vault,
                       Shutdown& shutdown)
    : settings_(settings),
      pool_(pool),
      catalogue_(std::move(catalogue)),
      vault_(vault),
      outbound_(static_cast<std::size_t>(settings.llmMaxInFlight), settings.llmTimeoutSeconds * 1000L, shutdown),
      finishers_(std::make_unique<Finishers>()),
      runLog_(pool) {}

LlmService::~LlmService() { stop(); }

// The order matters: the outbound loop is stopped first so no callback can post to the finishers
// afterwards, then the pool is stopped and joined, dropping work not yet started. Resetting
// finishers_ makes the second stop from the destructor skip this step.
void LlmService::stop() {
  outbound_.stop();
  if (finishers_) {
    finishers_->pool.stop();
    finishers_->pool.join();
    finishers_.reset();
  }
  runLog_.stop();
}

// One bucket per user, keyed "llm:" + userId. It is spent by saveKey, execute, enhance and
// generate after their body checks, so a call failing later still counts.
void LlmService::countRun(const std::string& userId) {
  storage::spendPerMinute(pool_, "llm:" + userId, settings_.llmRunsPerUserPerMinute,
                          "Too many AI requests in a minute. Please wait a moment and try again.");
}

json LlmService::keys(const std::string& userId) {
  auto c = pool_.acquire();
  auto rows = c->query("SELECT provider_id, key_hint, is_valid FROM llm_keys WHERE user_id = $1", {userId});
  json out = json::array();
  // The outer loop gives catalogue order, and rows for providers no longer in the catalogue are
  // left out.
  for (const auto& p : catalogue_.providers())  // in the catalogue's order
    for (const auto& r : rows)
      if (r.text("provider_id") == p.id) out.push_back(keyInfo(p.id, r.text("key_hint"), r.integer("is_valid") != 0));
  return out;
}

void LlmService::saveKey(const std::string& userId, const json& body, Finish finish) {
  fields::requireObject(body);
  const Provider& p = providerOf(catalogue_, body);
  const std::string key = checkApiKey(body);
  countRun(userId);
  // Checked by listing the provider's models: a refused key is kept (marked
  // not valid) so the settings show it; any other failure keeps nothing.
  bool sent = outbound_.submit(listRequest(p, key), [this, userId, &p, key, finish](Transfer t) {
    boost::asio::post(finishers_->pool, [this, userId, &p, key, finish, t = std::move(t)] {
      finish([&]() -> json {
        auto failed = readListing(p.format, t);
        // A refused key falls through and is stored with is_valid 0; any other failure throws and
        // leaves an earlier stored key as it was.
        if (failed && *failed != Failure::refused)
          throw ApiError(failureStatus(*failed), failureMessage(*failed, p, settings_.llmTimeoutSeconds, true));
        const bool valid = !failed;
        const std::string hint = keyHint(key);
        auto c = pool_.acquire();
        // Upserts on (user_id, provider_id), so saving again replaces the key, hint and check
        // time.
        c->query(
            "INSERT INTO llm_keys (user_id, provider_id, sealed_key, key_hint, is_valid, checked_at) "
            "VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (user_id, provider_id) DO UPDATE SET "
            "sealed_key = excluded.sealed_key, key_hint = excluded.key_hint, "
            "is_valid = excluded.is_valid, checked_at = excluded.checked_at",
            {userId, p.id, vault_.seal(key, keyBinding(userId, p.id)), hint, std::int64_t{valid}, nowMs()});
        return keyInfo(p.id, hint, valid);
      });
    });
  });
  // submit refuses when the in-flight cap is reached or the client is stopping; finish is then
  // never called and the caller gets the 503 at once.
  if (!sent) throw ApiError(503, "Too many AI requests are waiting. Please try again in a moment.");
}

void LlmService::deleteKey(const std::string& userId, const std::string& providerId) {
  if (!catalogue_.find(providerId)) throw notFound("Unknown AI provider");
  auto c = pool_.acquire();
  c->query("DELETE FROM llm_keys WHERE user_id = $1 AND provider_id = $2", {userId, providerId});
}

// A missing row, a key marked refused and a key that no longer opens each give their own message;
// a refused key is not even opened.
std::string LlmService::openKey(const std::string& userId, const Provider& p) {
  auto c = pool_.acquire();
  auto rows =
      c->query("SELECT sealed_key, is_valid FROM llm_keys WHERE user_id = $1 AND provider_id = $2", {userId, p.id});
  if (rows.empty()) throw invalid("Add an API key for " + p.name + " in Settings to use it.");
  if (rows[0].integer("is_valid") == 0)
    throw invalid(p.name + " refused the stored API key. Enter a new one in Settings.");
  auto key = vault_.open(rows[0].text("sealed_key"), keyBinding(userId, p.id));
  if (!key) throw invalid("The stored " + p.name + " API key cannot be read. Enter it again in Settings.");
  return *key;
}

// Takes the first provider in catalogue order with a valid key that opens; rows that fail to open
// are skipped, and the opened key is handed back through `key`.
const Provider& LlmService::firstUsableProvider(const std::string& userId, std::string& key) {
  auto c = pool_.acquire();
  auto rows = c->query("SELECT provider_id, sealed_key FROM llm_keys WHERE user_id = $1 AND is_valid = 1", {userId});
  for (const auto& p : catalogue_.providers())
    for (const auto& r : rows)
      if (r.text("provider_id") == p.id) {
        auto opened = vault_.open(r.text("sealed_key"), keyBinding(userId, p.id));
        if (!opened) continue;
        key = *opened;
        return p;
      }
  throw invalid("Add a working API key in Settings to use AI features.");
}

// Runs on a finisher thread just before `done`; a database error is logged to stderr and swallowed
// so the reply still reaches the user.
void LlmService::markRefused(const std::string& userId, const Provider& p) {
  try {
    auto c = pool_.acquire();
    c->query("UPDATE llm_keys SET is_valid = 0, checked_at = $3 WHERE user_id = $1 AND provider_id = $2",
             {userId, p.id, nowMs()});
  } catch (const std::exception& e) {
    std::cerr << json{{"event", "key_mark_failed"}, {"error", e.what()}}.dump() << std::endl;
  }
}

void LlmService::send(const std::string& userId, const Provider& p, const std::string& model, const std::string& key,
                      const std::string& prompt,
                      std::function<void(std::variant<Completion, Failure>, std::int64_t)> done) {
  // Latency runs from submitting to curl's end of the transfer, including time queued in the
  // outbound client but not the parsing.
  const auto started = Steady::now();
  bool sent = outbound_.submit(
      runRequest(p, model, key, prompt, settings_.llmMaxOutputTokens),
      [this, userId, &p, started, done = std::move(done)](Transfer t) {
        const auto latency = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - started).count();
        boost::asio::post(finishers_->pool, [this, userId, &p, latency, done, t = std::move(t)] {
          auto outcome = readRun(p.format, t);
          // Marking the key refused makes the next execute stop early in openKey and makes enhance
          // and generate pass over this provider.
          if (auto* f = std::get_if<Failure>(&outcome); f && *f == Failure::refused) markRefused(userId, p);
          done(std::move(outcome), latency);
        });
      });
  if (!sent) throw ApiError(503, "Too many AI requests are waiting. Please try again in a moment.");
}

void LlmService::execute(const std::string& userId, const json& body, Finish finish) {
  fields::requireObject(body);
  const Provider& p = providerOf(catalogue_, body);
  const std::string model = fields::requireString(body, "model");
  // The model must be one the catalogue lists for this provider.
  if (!p.offers(model)) throw invalid(p.name + " does not offer this model here. Choose one from the list.");
  const std::string prompt =
      promptText(body, "prompt", static_cast<std::size_t>(settings_.llmMaxPromptChars), "The prompt");
  // Null, absent or a non-string promptId is stored as NULL.
  storage::Param promptId = nullptr;
  if (!fields::isNull(body, "promptId"))
    if (auto id = fields::optionalString(body, "promptId")) {
      // The 200 cap is in bytes.
      if (id->size() > kPromptIdMax || text::hasNul(*id)) throw invalid("Field 'promptId' is not a prompt id");
      promptId = *id;
    }
  storage::Param variables = nullptr;
  if (fields::has(body, "variables") && !fields::isNull(body, "variables")) {
    const json& v = body["variables"];
    if (!v.is_object() || !std::all_of(v.begin(), v.end(), [](const json& x) { return x.is_string(); }))
      throw invalid("Field 'variables' must map names to texts");
    // An empty map is stored as NULL too; history turns NULL back into {} through parsedOr.
    if (!v.empty()) variables = v.dump();
  }
  // The limit is spent before the key is opened, so a request without a stored key still uses a
  // slot.
  countRun(userId);
  const std::string key = openKey(userId, p);

  send(userId, p, model, key, prompt,
       [this, userId, &p, model, prompt, promptId, variables, finish](std::variant<Completion, Failure> outcome,
                                                                      std::int64_t latency) {
         // Built on a finisher thread once the provider has answered or failed.
         RunRecord run{.userId = userId,
                       .promptId = promptId,
                       .providerId = p.id,
                       .model = model,
                       .prompt = prompt,
                       .variables = variables};
         run.latencyMs = latency;
         std::optional<Failure> failure;
         if (const auto* done = std::get_if<Completion>(&outcome)) {
           run.succeeded = true;
           run.output = stripNul(done->text);
           run.inputTokens = done->inputTokens;
           run.outputTokens = done->outputTokens;
           run.totalTokens = done->totalTokens;
         } else {
           failure = std::get<Failure>(outcome);
           run.errorMessage = failureMessage(*failure, p, settings_.llmTimeoutSeconds);
         }
         // The answer is built before run is moved into the run log below.
         json result = failure ? json()
                               : json{{"output", run.output},
                                      {"model", model},
                                      {"totalTokens", run.totalTokens},
                                      {"inputTokens", run.inputTokens},
                                      {"outputTokens", run.outputTokens},
                                      {"latencyMs", run.latencyMs}};
         // Copied because run is moved away on the next line.
         const std::string errorMessage = run.errorMessage;
         // Queued before the answer goes out, so a history request made after it waits for this
         // run through waitStored.
         runLog_.add(std::move(run));
         finish([&]() -> json {
           // A failed run is logged first, then reported with the status failureStatus gives.
           if (failure) throw ApiError(failureStatus(*failure), errorMessage);
           return result;
         });
       });
}

json LlmService::history(const std::string& userId, const std::map<std::string, std::string>& query) {
  // offset has no cap beyond queryNumber's nine digits; a limit of 0 returns an empty list.
  const int limit = std::min(queryNumber(query, "limit", kHistoryDefault), kHistoryMax);
  const int offset = queryNumber(query, "offset", 0);
  runLog_.waitStored(userId);  // runs answered a moment ago are in the list
  auto c = pool_.acquire();
  // id breaks ties between runs with the same created_at, so pages neither repeat nor skip rows.
  auto rows = c->query(
      "SELECT id, provider_id, model, created_at, final_prompt, status, error_message, total_tokens, input_tokens, "
      "output_tokens, latency_ms, input_variables, output, prompt_id FROM llm_runs WHERE user_id = $1 "
      "ORDER BY created_at DESC, id DESC LIMIT $2 OFFSET $3",
      {userId, std::int64_t{limit}, std::int64_t{offset}});
  json out = json::array();
  for (const auto& r : rows) {
    json record{{"id", r.text("id")},
                {"providerId", r.text("provider_id")},
                {"model", r.text("model")},
                {"createdAt", isotime::format(r.integer("created_at"))},
                {"finalPrompt", r.text("final_prompt")},
                {"status", r.text("status")},
                {"totalTokens", r.integer("total_tokens")},
                {"inputTokens", r.integer("input_tokens")},
                {"outputTokens", r.integer("output_tokens")},
                {"latencyMs", r.integer("latency_ms")},
                {"inputVariables", parsedOr(r.optText("input_variables"), json::object())}};
    if (!r.isNull("error_message")) record["errorMessage"] = r.text("error_message");
    if (!r.isNull("output")) record["output"] = r.text("output");
    if (!r.isNull("prompt_id")) record["promptId"] = r.text("prompt_id");
    out.push_back(std::move(record));
  }
  return out;
}

// Not logged as a run; uses the first usable provider with its default model, whatever the editor
// has chosen.
void LlmService::enhance(const std::string& userId, const json& body, Finish finish) {
  fields::requireObject(body);
  const std::string content =
      promptText(body, "promptContent", static_cast<std::size_t>(settings_.llmMaxPromptChars), "The prompt");
  const std::string type = fields::requireString(body, "enhanceType");
  if (type != "improve" && type != "custom") throw invalid("Field 'enhanceType' must be \"improve\" or \"custom\"");
  std::optional<std::string> instruction;
  if (type == "custom")
    instruction = text::trim(promptText(body, "customInstruction", kInstructionMax, "The instruction"));
  countRun(userId);
  std::string key;
  const Provider& p = firstUsableProvider(userId, key);
  send(userId, p, p.defaultModel, key, improvePrompt(content, instruction),
       [this, &p, finish](std::variant<Completion, Failure> outcome, std::int64_t) {
         finish([&]() -> json {
           if (auto* f = std::get_if<Failure>(&outcome))
             throw ApiError(failureStatus(*f), failureMessage(*f, p, settings_.llmTimeoutSeconds));
           // The rewritten prompt is NUL-stripped and trimmed before it is returned.
           return {{"enhancedPrompt", text::trim(stripNul(std::get<Completion>(outcome).text))}};
         });
       });
}

// Same path as enhance with the description as input; the reply is split into prompt and suggested
// title.
void LlmService::generate(const std::string& userId, const json& body, Finish finish) {
  fields::requireObject(body);
  const std::string description = promptText(body, "description", kInstructionMax, "The description");
  countRun(userId);
  std::string key;
  const Provider& p = firstUsableProvider(userId, key);
  send(userId, p, p.defaultModel, key, generatePrompt(description),
       [this, &p, finish](std::variant<Completion, Failure> outcome, std::int64_t) {
         finish([&]() -> json {
           if (auto* f = std::get_if<Failure>(&outcome))
             throw ApiError(failureStatus(*f), failureMessage(*f, p, settings_.llmTimeoutSeconds));
           auto g = splitGenerated(stripNul(std::get<Completion>(outcome).text));
           return {{"generatedPrompt", g.prompt}, {"suggestedTitle", g.title}};
         });
       });
}

}  // namespace quillora::llm
