// quillora-service: the product web service (sign-in, app configuration, community, AI runs, sync, teams).
#include <curl/curl.h>
#include <sys/resource.h>

#include <csignal>

#include <filesystem>
#include <iostream>
#include <map>

#include "appconfig/app_config.h"
#include "auth/auth_service.h"
#include "community/community_service.h"
#include "http/access_log.h"
#include "http/api.h"
#include "http/server.h"
#include "llm/catalogue.h"
#include "llm/key_vault.h"
#include "llm/llm_service.h"
#include "mail/mailer.h"
#include "settings.h"
#include "storage/database.h"
#include "sync/sync_service.h"
#include "teams/teams_service.h"

extern char** environ;

namespace {

bool isLoopback(const std::string& address) {
  return address == "localhost" || address == "::1" || address.rfind("127.", 0) == 0;
}

// Thousands of keep-alive connections need more descriptors than the usual
// soft limit; answers the limit in force.
std::uint64_t raiseFileLimit() {
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return 1024;
  if (rl.rlim_cur < rl.rlim_max) {
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
    getrlimit(RLIMIT_NOFILE, &rl);
  }
  return rl.rlim_cur;
}

// Connections may take the descriptors that the database (a file, its log and
// its shared memory per connection, or a socket), the AI calls, mail and the
// service's own files, logs and event loops leave.
int connectionsWithin(std::uint64_t descriptors, const quillora::Settings& s) {
  const std::uint64_t kept = 3 * std::uint64_t(s.dbPoolSize) + std::uint64_t(s.llmMaxInFlight) + 256;
  const std::uint64_t left = descriptors > kept + 16 ? descriptors - kept : 16;
  return static_cast<int>(std::min<std::uint64_t>(left, 10000000));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quillora;
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv(*e);
    auto eq = kv.find('=');
    if (eq != std::string::npos) env.emplace(kv.substr(0, eq), kv.substr(eq + 1));
  }
  auto parsed = parseSettings(std::vector<std::string>(argv + 1, argv + argc), env);
  if (!parsed.settings) {
    (parsed.exitCode == 0 ? std::cout : std::cerr) << parsed.message << (parsed.exitCode ? "\n" : "");
    return parsed.exitCode;
  }
  Settings& settings = *parsed.settings;
  if (settings.tlsCert.empty() && !isLoopback(settings.listen) && !settings.allowPlainHttp) {
    std::cerr << "Refusing plain HTTP on " << settings.listen
              << ": give --tls-cert and --tls-key, or --allow-plain-http=true behind a TLS-terminating balancer\n";
    return 2;
  }

  // A log destination that went away must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    const auto descriptors = raiseFileLimit();
    if (settings.maxConnections == 0) settings.maxConnections = connectionsWithin(descriptors, settings);
    std::error_code ec;
    if (std::filesystem::create_directories(settings.dataDir, ec))
      std::filesystem::permissions(settings.dataDir, std::filesystem::perms::owner_all, ec);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    auto db = settings.databaseUrl.empty() ? storage::openSqlite(settings.sqlitePath)
                                           : storage::openPostgres(settings.databaseUrl);
    storage::Pool pool(std::move(db), static_cast<std::size_t>(settings.dbPoolSize));
    storage::migrate(pool);
    // Stops here when the database's provider keys were sealed under another server key.
    llm::KeyVault vault(llm::KeyVault::loadServerKey(settings));
    vault.checkAgainst(pool);

    Shutdown shutdown;
    auto mailer = mail::makeMailer(settings, shutdown);
    auth::AuthService auth(settings, pool, *mailer);
    appconfig::AppConfigStore appConfig(settings.appConfigFile);
    community::CommunityService community(settings, pool);
    llm::LlmService llm(settings, pool, llm::Catalogue::load(settings), vault, shutdown);
    sync::SyncService sync(settings, pool);
    teams::TeamsService teams(settings, pool);
    http::AccessLog log(settings.accessLog);
    http::Api api(settings, auth, appConfig, community, llm, sync, teams);
    std::cerr << "{\"event\":\"started\",\"database\":\"" << pool.backend() << "\",\"mail\":\""
              << (settings.smtpHost.empty() ? "outbox" : "smtp") << "\"}" << std::endl;
    http::Server(settings, api, log, shutdown).run();
  } catch (const std::exception& e) {
    std::cerr << "quillora-service: " << e.what() << "\n";
    return 1;
  }
  curl_global_cleanup();
  return 0;
}
