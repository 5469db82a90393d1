#include "settings.h"

#include "common/crypto.h"

#include <cctype>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace quillora {
namespace {

struct Option {
  const char* name;
  const char* help;
  std::function<void(Settings&, const std::string&)> set;
  bool environmentOnly = false;  // secrets that must not show in the process list
};

// The whole text as a number from `min` to `max`, or an error saying it must be `what` in that range.
std::int64_t wholeNumber(const std::string& v, std::int64_t min, std::int64_t max, std::string_view what) {
  std::size_t used = 0;
  long long n = 0;
  try {
    n = std::stoll(v, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != v.size() || v.empty() || n < min || n > max)
    throw std::invalid_argument("must be " + std::string(what) + " from " + std::to_string(min) + " to " +
                                std::to_string(max));
  return n;
}

int toInt(const std::string& v, int min, int max) {
  return static_cast<int>(wholeNumber(v, min, max, "a whole number"));
}

std::int64_t toBytes(const std::string& v, std::int64_t min, std::int64_t max) {
  return wholeNumber(v, min, max, "a number of bytes");
}

bool toBool(const std::string& v) {
  if (v == "1" || v == "true" || v == "yes" || v == "on") return true;
  if (v == "0" || v == "false" || v == "no" || v == "off") return false;
  throw std::invalid_argument("must be true or false");
}

}  // namespace

// Provider origins: https anywhere, plain http only to this machine (a test double or a local relay).
// The format's own paths are appended, so no query, fragment or login part.
std::string checkBaseUrl(std::string v) {
  while (!v.empty() && v.back() == '/') v.pop_back();
  const bool https = v.rfind("https://", 0) == 0, http = v.rfind("http://", 0) == 0;
  const std::string rest = https || http ? v.substr(https ? 8 : 7) : std::string();
  const std::string authority = rest.substr(0, rest.find('/'));
  const bool clean =
      (https || http) && !authority.empty() && v.find_first_of("?#@ \t\r\n\\") == std::string::npos && !v.empty();
  if (clean && https) return v;
  if (clean && http) {
    std::string host = authority;
    if (host.rfind("[::1]", 0) == 0) host = "::1";
    else if (auto colon = host.rfind(':'); colon != std::string::npos) host = host.substr(0, colon);
    const bool loopbackV4 = host.rfind("127.", 0) == 0 && host.find_first_not_of("0123456789.") == std::string::npos;
    if (host == "localhost" || host == "::1" || loopbackV4) return v;
  }
  throw std::invalid_argument("must be an https:// address (or http:// on this machine)");
}

namespace {

std::string decodeSecretKey(const std::string& v) {
  auto bytes = v.size() == 64 ? crypto::hexDecode(v) : crypto::base64Decode(v);
  if (!bytes || bytes->size() != 32) throw std::invalid_argument("must be 32 bytes as 64 hex digits or base64");
  return *bytes;
}

std::vector<std::string> splitList(const std::string& v) {
  std::vector<std::string> out;
  std::stringstream ss(v);
  std::string item;
  while (std::getline(ss, item, ','))
    if (!item.empty()) out.push_back(item);
  return out;
}

const std::vector<Option>& options() {
#define INT_OPT(field, lo, hi) [](Settings& s, const std::string& v) { s.field = toInt(v, lo, hi); }
  static const std::vector<Option> list = {
      {"listen", "address to listen on (default 127.0.0.1)", [](Settings& s, const std::string& v) { s.listen = v; }},
      {"port", "TCP port (default 8787)", INT_OPT(port, 0, 65535)},
      {"tls-cert", "PEM certificate chain; with --tls-key turns on HTTPS",
       [](Settings& s, const std::string& v) { s.tlsCert = v; }},
      {"tls-key", "PEM private key for --tls-cert", [](Settings& s, const std::string& v) { s.tlsKey = v; }},
      {"allow-plain-http", "serve plain HTTP on a non-loopback address (behind a TLS-terminating balancer)",
       [](Settings& s, const std::string& v) { s.allowPlainHttp = toBool(v); }},
      {"trust-forwarded-for", "take the client address from X-Forwarded-For (only behind your own balancer)",
       [](Settings& s, const std::string& v) { s.trustForwardedFor = toBool(v); }},
      {"cors-origins",
       "comma-separated origins allowed to call the API (default quillora://localhost,http://quillora.localhost)",
       [](Settings& s, const std::string& v) { s.corsOrigins = splitList(v); }},
      {"data-dir",
       "folder for the SQLite file, the outbox and the app config file when their paths are relative "
       "(default $XDG_DATA_HOME/quillora-service, else ~/.local/share/quillora-service)",
       [](Settings& s, const std::string& v) { s.dataDir = v; }},
      {"database-url", "postgresql://user:password@host:port/db selects PostgreSQL; empty uses SQLite",
       [](Settings& s, const std::string& v) { s.databaseUrl = v; }},
      {"sqlite-path", "SQLite database file (default quillora-service.db)",
       [](Settings& s, const std::string& v) { s.sqlitePath = v; }},
      {"db-pool-size", "database connections per instance (default 16)", INT_OPT(dbPoolSize, 1, 512)},
      {"app-config-file", "JSON file served by /app-config, re-read when it changes (default app-config.json)",
       [](Settings& s, const std::string& v) { s.appConfigFile = v; }},
      {"outbox-dir", "folder for outgoing mail when no SMTP host is set (default outbox)",
       [](Settings& s, const std::string& v) { s.outboxDir = v; }},
      {"smtp-host", "SMTP server for sign-in mail; empty writes mail to --outbox-dir",
       [](Settings& s, const std::string& v) { s.smtpHost = v; }},
      {"smtp-port", "SMTP port (default 587)", INT_OPT(smtpPort, 1, 65535)},
      {"smtp-security", "starttls (default), tls (implicit TLS) or none",
       [](Settings& s, const std::string& v) {
         if (v != "starttls" && v != "tls" && v != "none") throw std::invalid_argument("must be starttls, tls or none");
         s.smtpSecurity = v;
       }},
      {"smtp-user", "SMTP login name", [](Settings& s, const std::string& v) { s.smtpUser = v; }},
      {"smtp-password", "SMTP password (prefer the environment variable)",
       [](Settings& s, const std::string& v) { s.smtpPassword = v; }},
      {"mail-from", "sender of sign-in mail (default Quillora <no-reply@quillora.app>)",
       [](Settings& s, const std::string& v) { s.mailFrom = v; }},
      {"io-threads", "network threads (default: one per CPU)", INT_OPT(ioThreads, 0, 256)},
      {"worker-threads", "threads running requests that use the database or mail (default: one per CPU)",
       INT_OPT(workerThreads, 0, 512)},
      {"bulk-worker-threads",
       "threads running library pushes and pulls and team prompt lists, apart from the "
       "other requests (default: a quarter of the CPUs, at least 2)",
       INT_OPT(bulkWorkerThreads, 0, 512)},
      {"max-connections",
       "open connections at once; at the cap the longest-idle one is closed for a new client "
       "(default: the descriptor limit less those the database, AI calls and files need)",
       INT_OPT(maxConnections, 0, 10000000)},
      {"max-connections-per-client",
       "open connections from one client address, an IPv6 client by its /64 "
       "(default 256; 0: no cap, e.g. behind your own balancer)",
       INT_OPT(maxConnectionsPerClient, 0, 10000000)},
      {"max-body-bytes", "largest request body accepted (default 524288)",
       [](Settings& s, const std::string& v) {
         s.maxBodyBytes = static_cast<std::size_t>(toInt(v, 1024, 64 * 1024 * 1024));
       }},
      {"request-timeout-seconds", "time a client has to send one request or read the answer (default 10)",
       INT_OPT(requestTimeoutSeconds, 1, 3600)},
      {"idle-timeout-seconds", "how long an idle keep-alive connection stays open (default 75)",
       INT_OPT(idleTimeoutSeconds, 1, 86400)},
      {"shutdown-timeout-seconds",
       "on SIGTERM, time to finish and answer the requests in flight before exiting (default 10)",
       INT_OPT(shutdownTimeoutSeconds, 1, 3600)},
      {"access-log", "\"-\" for standard output (default), \"off\", or a file to append to",
       [](Settings& s, const std::string& v) { s.accessLog = v; }},
      {"code-ttl-seconds", "lifetime of a sign-in code (default 600)", INT_OPT(codeTtlSeconds, 1, 86400)},
      {"code-max-attempts",
       "tries at a sign-in code from the client that asked for it; the code is dead after them "
       "(default 5)",
       INT_OPT(codeMaxAttempts, 1, 100)},
      {"codes-per-address-per-hour",
       "sign-in codes one client address may request for one mailbox per hour (default 5)",
       INT_OPT(codesPerAddressPerHour, 1, 100000)},
      {"codes-per-address-all-clients-per-hour",
       "sign-in codes one mailbox may be sent per hour, all clients together "
       "(default 20)",
       INT_OPT(codesPerAddressAllClientsPerHour, 1, 100000)},
      {"codes-per-client-per-hour", "sign-in codes one client address may request per hour (default 30)",
       INT_OPT(codesPerClientPerHour, 1, 1000000)},
      {"code-tries-per-client-per-hour",
       "sign-in code tries (verify requests) per client address per hour (default 30)",
       INT_OPT(codeTriesPerClientPerHour, 1, 1000000)},
      {"code-tries-per-address-per-hour",
       "tries at one address's codes per hour by clients that did not ask for "
       "them, all together (default 25)",
       INT_OPT(codeTriesPerAddressPerHour, 1, 1000000)},
      {"token-ttl-days", "days an access token lives without use (default 30)", INT_OPT(tokenTtlDays, 1, 3650)},
      {"writes-per-user-per-minute", "publish, vote, fork and edit requests per user per minute (default 120)",
       INT_OPT(writesPerUserPerMinute, 1, 1000000)},
      {"rank-refresh-seconds", "how often the top and trending orders are recomputed (default 60)",
       INT_OPT(rankRefreshSeconds, 1, 86400)},
      {"llm-catalogue-file", "JSON file of AI providers and models that replaces the built-in ones",
       [](Settings& s, const std::string& v) { s.llmCatalogueFile = v; }},
      {"openai-base-url", "OpenAI API origin (default https://api.openai.com); https, or http on loopback",
       [](Settings& s, const std::string& v) { s.openaiBaseUrl = checkBaseUrl(v); }},
      {"anthropic-base-url", "Anthropic API origin (default https://api.anthropic.com)",
       [](Settings& s, const std::string& v) { s.anthropicBaseUrl = checkBaseUrl(v); }},
      {"google-base-url", "Google AI API origin (default https://generativelanguage.googleapis.com)",
       [](Settings& s, const std::string& v) { s.googleBaseUrl = checkBaseUrl(v); }},
      {"llm-timeout-seconds", "time a provider has to answer one AI request (default 60)",
       INT_OPT(llmTimeoutSeconds, 1, 3600)},
      {"llm-max-output-tokens", "most tokens a provider may write per run (default 4096)",
       INT_OPT(llmMaxOutputTokens, 1, 1000000)},
      {"llm-max-in-flight", "provider requests waiting at once per instance; 503 beyond (default 512)",
       INT_OPT(llmMaxInFlight, 1, 100000)},
      {"llm-max-prompt-chars", "longest prompt sent to a provider, in characters (default 100000)",
       INT_OPT(llmMaxPromptChars, 1, 10000000)},
      {"llm-runs-per-user-per-minute",
       "AI runs, improvements, generations and key saves per user per minute (default 20)",
       INT_OPT(llmRunsPerUserPerMinute, 1, 1000000)},
      {"secret-key-file",
       "file holding the 32-byte server key that encrypts provider keys, made 0600 at first start "
       "(default secret.key); the same key on every instance",
       [](Settings& s, const std::string& v) { s.secretKeyFile = v; }},
      {"secret-key", "the server key itself, 64 hex digits or base64 (takes the place of the file)",
       [](Settings& s, const std::string& v) { s.secretKey = decodeSecretKey(v); }, true},
      {"max-sync-body-bytes", "largest library push (default 67108864)",
       [](Settings& s, const std::string& v) {
         s.maxSyncBodyBytes = static_cast<std::size_t>(toInt(v, 1024, 1024 * 1024 * 1024));
       }},
      {"syncs-per-user-per-minute", "sync pushes, pulls and conflict resolutions per user per minute (default 120)",
       INT_OPT(syncsPerUserPerMinute, 1, 1000000)},
      {"team-prompts-max", "most prompts a team library holds (default 2000)", INT_OPT(teamPromptsMax, 1, 1000000)},
      {"max-sync-library-bytes", "largest synced library one user may store, in bytes (default 268435456)",
       [](Settings& s, const std::string& v) { s.maxSyncLibraryBytes = toBytes(v, 1024, std::int64_t{1} << 40); }},
      {"max-team-library-bytes", "largest team library, its prompts together, in bytes (default 67108864)",
       [](Settings& s, const std::string& v) { s.maxTeamLibraryBytes = toBytes(v, 1024, std::int64_t{1} << 40); }},
  };
#undef INT_OPT
  return list;
}

std::string envName(const std::string& option) {
  std::string out = "QUILLORA_";
  for (char c : option) out += c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

const Option* findOption(const std::string& name) {
  for (const auto& o : options())
    if (name == o.name) return &o;
  return nullptr;
}

std::string defaultDataDir(const std::map<std::string, std::string>& env) {
  auto get = [&](const char* k) {
    auto it = env.find(k);
    return it == env.end() ? std::string() : it->second;
  };
  if (auto xdg = get("XDG_DATA_HOME"); !xdg.empty() && xdg.front() == '/') return xdg + "/quillora-service";
  if (auto home = get("HOME"); !home.empty()) return home + "/.local/share/quillora-service";
  return ".";
}

}  // namespace

std::string settingsHelp() {
  std::ostringstream out;
  out << "Usage: quillora-service [--setting=value ...]\n\n"
         "The Quillora product web service. Every setting can also come from the\n"
         "environment variable shown beside it; the command line wins.\n\n";
  for (const auto& o : options()) {
    if (o.environmentOnly) out << "  " << envName(o.name) << "  (environment only)\n      " << o.help << "\n";
    else out << "  --" << o.name << "  (" << envName(o.name) << ")\n      " << o.help << "\n";
  }
  out << "  --help\n      show this text\n";
  return out.str();
}

SettingsResult parseSettings(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  Settings s;
  try {
    for (const auto& o : options()) {
      auto it = env.find(envName(o.name));
      if (it == env.end()) continue;
      try {
        o.set(s, it->second);
      } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(envName(o.name) + " " + e.what());
      }
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      if (a == "--help" || a == "-h") return {std::nullopt, settingsHelp(), 0};
      if (a.rfind("--", 0) != 0) throw std::invalid_argument("unexpected argument: " + a);
      std::string name = a.substr(2), value;
      auto eq = name.find('=');
      if (eq != std::string::npos) name = name.substr(0, eq);
      const Option* o = findOption(name);
      if (!o) throw std::invalid_argument("unknown setting --" + name + " (see --help)");
      if (o->environmentOnly)
        throw std::invalid_argument("--" + name + " can only be given as " + envName(name) +
                                    ", which keeps it out of the process list");
      if (eq != std::string::npos) {
        value = a.substr(2 + eq + 1);
      } else {
        if (i + 1 >= args.size()) throw std::invalid_argument("--" + name + " needs a value");
        value = args[++i];
      }
      try {
        o->set(s, value);
      } catch (const std::invalid_argument& e) {
        throw std::invalid_argument("--" + name + " " + e.what());
      }
    }
    if (s.tlsCert.empty() != s.tlsKey.empty()) throw std::invalid_argument("--tls-cert and --tls-key go together");
    if (s.dataDir.empty()) s.dataDir = defaultDataDir(env);
    for (std::string* path : {&s.sqlitePath, &s.outboxDir, &s.appConfigFile, &s.llmCatalogueFile, &s.secretKeyFile})
      if (!path->empty() && path->front() != '/') *path = s.dataDir + "/" + *path;
  } catch (const std::invalid_argument& e) {
    return {std::nullopt, e.what(), 2};
  }
  return {s, "", 0};
}

}  // namespace quillora
