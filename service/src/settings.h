#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillora {

// Every setting of the service. Each one can be given on the command line
// (--name=value or --name value) or in the environment (QUILLORA_NAME, with
// dashes as underscores); the command line wins.
struct Settings {
  std::string listen = "127.0.0.1";
  int port = 8787;
  std::string tlsCert;
  std::string tlsKey;
  bool allowPlainHttp = false;  // plain HTTP off loopback, e.g. behind a TLS-terminating balancer
  bool trustForwardedFor = false;
  std::vector<std::string> corsOrigins{"quillora://localhost", "http://quillora.localhost"};

  // Relative file settings (SQLite file, outbox, app config) live here.
  std::string dataDir;      // default $XDG_DATA_HOME/quillora-service or ~/.local/share/quillora-service
  std::string databaseUrl;  // postgresql://... selects PostgreSQL
  std::string sqlitePath = "quillora-service.db";
  int dbPoolSize = 16;

  std::string appConfigFile = "app-config.json";
  std::string outboxDir = "outbox";
  std::string smtpHost;
  int smtpPort = 587;
  std::string smtpSecurity = "starttls";  // starttls | tls | none
  std::string smtpUser;
  std::string smtpPassword;
  std::string mailFrom = "Quillora <no-reply@quillora.app>";

  int ioThreads = 0;                  // 0: one per CPU
  int workerThreads = 0;              // 0: one per CPU
  int bulkWorkerThreads = 0;          // 0: a quarter of the CPUs, at least 2
  int maxConnections = 0;             // 0: the descriptor limit less what the database, AI calls and files need
  int maxConnectionsPerClient = 256;  // 0: no cap per client address
  std::size_t maxBodyBytes = 512 * 1024;
  int requestTimeoutSeconds = 10;
  int idleTimeoutSeconds = 75;
  int shutdownTimeoutSeconds = 10;  // on SIGTERM: time to finish the requests in flight
  std::string accessLog = "-";      // "-" standard output, "off", or a file path

  int codeTtlSeconds = 600;
  int codeMaxAttempts = 5;         // tries at a code from the client that asked for it
  int codesPerAddressPerHour = 5;  // per mailbox and requesting client
  int codesPerAddressAllClientsPerHour = 20;
  int codesPerClientPerHour = 30;
  int codeTriesPerClientPerHour = 30;   // verify requests per client
  int codeTriesPerAddressPerHour = 25;  // tries at an address's code by clients that did not ask for it
  int tokenTtlDays = 30;
  int writesPerUserPerMinute = 120;
  int rankRefreshSeconds = 60;

  // AI runs with the users' own provider keys.
  std::string llmCatalogueFile;  // empty: the built-in providers
  std::string openaiBaseUrl = "https://api.openai.com";
  std::string anthropicBaseUrl = "https://api.anthropic.com";
  std::string googleBaseUrl = "https://generativelanguage.googleapis.com";
  int llmTimeoutSeconds = 60;
  int llmMaxOutputTokens = 4096;
  int llmMaxInFlight = 512;
  int llmMaxPromptChars = 100000;
  int llmRunsPerUserPerMinute = 20;
  // The server key that encrypts the provider keys: 32 bytes from this file
  // (made at first start) unless QUILLORA_SECRET_KEY gives them.
  std::string secretKeyFile = "secret.key";
  std::string secretKey;  // the 32 raw bytes when given through the environment

  // Library sync and team libraries.
  std::size_t maxSyncBodyBytes = 64 * 1024 * 1024;
  int syncsPerUserPerMinute = 120;
  int teamPromptsMax = 2000;
  std::int64_t maxSyncLibraryBytes = 256 * 1024 * 1024;  // a user's stored library
  std::int64_t maxTeamLibraryBytes = 64 * 1024 * 1024;   // a team's prompts together
};

struct SettingsResult {
  std::optional<Settings> settings;  // empty when the process should stop
  std::string message;               // help text or the error
  int exitCode = 0;
};

// env: the process environment as a map (tests pass their own).
SettingsResult parseSettings(const std::vector<std::string>& args, const std::map<std::string, std::string>& env);
std::string settingsHelp();
// An AI provider origin: https, or plain http to this machine only; the
// trailing slash is dropped. std::invalid_argument otherwise.
std::string checkBaseUrl(std::string url);

}  // namespace quillora
