#pragma once
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "llm/catalogue.h"
#include "llm/key_vault.h"
#include "llm/outbound.h"
#include "llm/run_log.h"
#include "settings.h"
#include "storage/database.h"

namespace quillora::llm {

using json = nlohmann::json;
// Hands over the outcome of a request answered later: the callable returns
// the answer's data or throws ApiError.
using Finish = std::function<void(std::function<json()>)>;

// AI runs with the users' own provider keys: the catalogue, the sealed keys,
// runs with their history, and the editor's improve and generate actions.
// Calls that wait for a provider answer through `Finish`, from another thread.
class LlmService {
 public:
  // Provider calls end before the deadline of `shutdown`, which outlives the service.
  LlmService(const Settings& settings, storage::Pool& pool, Catalogue catalogue, const KeyVault& vault,
             Shutdown& shutdown);
  ~LlmService();

  // Drops the provider calls still waiting, with their callbacks; called
  // while the connections they would answer still exist.
  void stop();

  const std::string& providersJson() const { return catalogue_.publicJson(); }
  json keys(const std::string& userId);
  void saveKey(const std::string& userId, const json& body, Finish finish);
  void deleteKey(const std::string& userId, const std::string& providerId);
  void execute(const std::string& userId, const json& body, Finish finish);
  json history(const std::string& userId, const std::map<std::string, std::string>& query);
  void enhance(const std::string& userId, const json& body, Finish finish);
  void generate(const std::string& userId, const json& body, Finish finish);

 private:
  void countRun(const std::string& userId);
  std::string openKey(const std::string& userId, const Provider& p);
  const Provider& firstUsableProvider(const std::string& userId, std::string& key);
  // Sends one prompt and hands the reply (or its failure) to `done` on a finishing thread.
  void send(const std::string& userId, const Provider& p, const std::string& model, const std::string& key,
            const std::string& prompt, std::function<void(std::variant<Completion, Failure>, std::int64_t)> done);
  void markRefused(const std::string& userId, const Provider& p);

  const Settings& settings_;
  storage::Pool& pool_;
  const Catalogue catalogue_;
  const KeyVault& vault_;
  OutboundClient outbound_;
  struct Finishers;
  std::unique_ptr<Finishers> finishers_;  // threads that read the providers' answers
  RunLog runLog_;
};

// The editor's "generate" reply: a first line "TITLE: ..." gives the title.
struct Generated {
  std::string prompt;
  std::string title;
};
Generated splitGenerated(const std::string& reply);

}  // namespace quillora::llm
