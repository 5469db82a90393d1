/*
 * Checks parseSettings, which takes command-line arguments and an environment map and returns
 * either settings or an exit code with a message. The cases cover defaults, the command line
 * winning over the environment, paths under a data folder, refused values with exit code 2, help
 * text with exit code 0, provider base URLs, the server key, and the caps on connections and
 * library sizes.
 */
#include <gtest/gtest.h>

#include "settings.h"

using namespace quillora;

TEST(Settings, DefaultsEnvironmentAndCommandLine) {
  // With no arguments and an empty environment, every value falls back to its default.
  auto r = parseSettings({}, {});
  ASSERT_TRUE(r.settings);
  EXPECT_EQ(r.settings->listen, "127.0.0.1");
  EXPECT_EQ(r.settings->codesPerAddressPerHour, 5);

  // A flag takes its value either as the next argument or after "=".
  r = parseSettings({"--port", "9000", "--smtp-host=mail.example.com"}, {{"QUILLORA_PORT", "8000"},
                                                                         {"QUILLORA_DATABASE_URL", "postgresql://db/q"},
                                                                         {"QUILLORA_CORS_ORIGINS", "a://x,b://y"}});
  ASSERT_TRUE(r.settings) << r.message;
  EXPECT_EQ(r.settings->port, 9000);  // the command line wins
  EXPECT_EQ(r.settings->databaseUrl, "postgresql://db/q");
  EXPECT_EQ(r.settings->smtpHost, "mail.example.com");
  // A comma-separated variable becomes a list, kept in order.
  EXPECT_EQ(r.settings->corsOrigins, (std::vector<std::string>{"a://x", "b://y"}));
}

TEST(Settings, RelativeFilesLiveInTheDataFolder) {
  auto r = parseSettings({"--outbox-dir", "/srv/mail"}, {{"HOME", "/home/ana"}});
  ASSERT_TRUE(r.settings);
  // Without --data-dir or XDG_DATA_HOME, the data folder goes under HOME/.local/share, and the
  // database and app config file take their default names inside it.
  EXPECT_EQ(r.settings->dataDir, "/home/ana/.local/share/quillora-service");
  EXPECT_EQ(r.settings->sqlitePath, "/home/ana/.local/share/quillora-service/quillora-service.db");
  EXPECT_EQ(r.settings->appConfigFile, "/home/ana/.local/share/quillora-service/app-config.json");
  // An absolute outbox path given on the command line is kept as given.
  EXPECT_EQ(r.settings->outboxDir, "/srv/mail");
  r = parseSettings({"--data-dir", "/var/lib/q"}, {{"XDG_DATA_HOME", "/x"}});
  // --data-dir wins over XDG_DATA_HOME.
  EXPECT_EQ(r.settings->sqlitePath, "/var/lib/q/quillora-service.db");
  r = parseSettings({}, {{"XDG_DATA_HOME", "/x"}, {"HOME", "/home/ana"}});
  // XDG_DATA_HOME wins over HOME, and the default outbox is a folder named outbox inside the data
  // folder.
  EXPECT_EQ(r.settings->outboxDir, "/x/quillora-service/outbox");
}

TEST(Settings, MistakesStopWithAReason) {
  // Each case must be refused with exit code 2 and a message containing expected: port 70000 is
  // out of range, a flag lacks its value, a flag or a bare word is unknown, ssl is refused with a
  // message naming starttls, a TLS certificate comes alone, a number variable holds a word, and a
  // boolean is neither true nor false.
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    const char* expected;
  } cases[] = {
      {{"--port", "70000"}, {}, "--port"},
      {{"--port"}, {}, "needs a value"},
      {{"--no-such"}, {}, "unknown setting"},
      {{"stray"}, {}, "unexpected argument"},
      {{"--smtp-security", "ssl"}, {}, "starttls"},
      {{"--tls-cert", "c.pem"}, {}, "go together"},
      {{}, {{"QUILLORA_CODE_TTL_SECONDS", "ten"}}, "QUILLORA_CODE_TTL_SECONDS"},
      {{"--allow-plain-http", "maybe"}, {}, "true or false"},
  };
  for (const auto& c : cases) {
    auto r = parseSettings(c.args, c.env);
    // A refusal never yields settings, even partial ones.
    EXPECT_FALSE(r.settings);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.message.find(c.expected), std::string::npos) << r.message;
  }
}

TEST(Settings, HelpListsEverySettingWithItsVariable) {
  auto r = parseSettings({"--help"}, {});
  // --help yields no settings but exit code 0, with the help text in message.
  EXPECT_FALSE(r.settings);
  EXPECT_EQ(r.exitCode, 0);
  for (const char* name : {"--database-url", "QUILLORA_DATABASE_URL", "--smtp-password", "--outbox-dir",
                           "--app-config-file", "--tls-cert", "--cors-origins", "--rank-refresh-seconds"})
    EXPECT_NE(r.message.find(name), std::string::npos) << name;
}

TEST(Settings, ProviderAddressesAreHttpsOrThisMachine) {
  struct Case {
    const char* url;
    const char* expected;  // nullptr: refused
  } cases[] = {
      {"https://api.openai.com/", "https://api.openai.com"},
      {"https://relay.example.com/openai", "https://relay.example.com/openai"},
      {"http://127.0.0.1:8080/fake", "http://127.0.0.1:8080/fake"},
      {"http://localhost:9", "http://localhost:9"},
      {"http://[::1]:9", "http://[::1]:9"},
      {"http://api.openai.com", nullptr},
      {"http://127.0.0.1.evil.example", nullptr},
      {"http://127.0.0.1@evil.example", nullptr},
      {"https://api.openai.com/v1?x=1", nullptr},
      {"ftp://127.0.0.1", nullptr},
      {"https://", nullptr},
  };
  for (const auto& c : cases) {
    auto r = parseSettings({"--openai-base-url", c.url}, {});
    if (c.expected) {
      ASSERT_TRUE(r.settings) << c.url << ": " << r.message;
      EXPECT_EQ(r.settings->openaiBaseUrl, c.expected);
    } else {
      EXPECT_FALSE(r.settings) << c.url;
    }
  }
}

TEST(Settings, TheServerKeyComesFromTheEnvironmentOrAPrivateFile) {
  // A 64-character hex value becomes 32 bytes, each "aa" pair giving one byte 0xaa; without
  // --secret-key-file, the key file sits in the data folder.
  auto r = parseSettings({"--data-dir", "/srv/q"}, {{"QUILLORA_SECRET_KEY", std::string(64, 'a')}});
  ASSERT_TRUE(r.settings) << r.message;
  EXPECT_EQ(r.settings->secretKey, std::string(32, '\xaa'));
  EXPECT_EQ(r.settings->secretKeyFile, "/srv/q/secret.key");
  // A value in the other accepted form is taken too, giving the 32 bytes checked below.
  r = parseSettings({}, {{"QUILLORA_SECRET_KEY", "c2EcwcN2TSxtyM3lBj64gNpyoMzybTmcIVH9tFVvNXJ="}});
  ASSERT_TRUE(r.settings) << r.message;
  EXPECT_EQ(r.settings->secretKey, "secret-key-of-thirty-two-bytes!!");
  // Refused: a value that is too short, one that is one hex digit short of 64, and 64 characters
  // that are not hex digits.
  for (const auto& bad : {std::string("short"), std::string(63, 'a'), std::string(64, 'g')}) {
    r = parseSettings({}, {{"QUILLORA_SECRET_KEY", bad}});
    EXPECT_FALSE(r.settings) << bad;
  }
  // Never on the command line, where every user of the machine could read it.
  r = parseSettings({"--secret-key", std::string(64, 'a')}, {});
  EXPECT_FALSE(r.settings);
  EXPECT_NE(r.message.find("QUILLORA_SECRET_KEY"), std::string::npos) << r.message;
  auto help = parseSettings({"--help"}, {}).message;
  for (const char* name :
       {"--llm-catalogue-file", "--openai-base-url", "--anthropic-base-url", "--google-base-url",
        "--llm-timeout-seconds", "--llm-max-in-flight", "--llm-max-output-tokens", "--llm-max-prompt-chars",
        "--llm-runs-per-user-per-minute", "--secret-key-file", "QUILLORA_SECRET_KEY", "--max-sync-body-bytes",
        "--syncs-per-user-per-minute", "--team-prompts-max"})
    EXPECT_NE(help.find(name), std::string::npos) << name;
  // The trailing space keeps --secret-key-file from matching: the help must name the file flag but
  // never a --secret-key flag.
  EXPECT_EQ(help.find("--secret-key "), std::string::npos);
}

TEST(Settings, CapsOnConnectionsAndLibraries) {
  auto r = parseSettings({}, {});
  ASSERT_TRUE(r.settings);
  EXPECT_EQ(r.settings->maxConnections, 0);  // decided at start from the descriptor limit
  EXPECT_EQ(r.settings->maxConnectionsPerClient, 256);
  EXPECT_EQ(r.settings->maxSyncLibraryBytes, 256 * 1024 * 1024);
  EXPECT_EQ(r.settings->maxTeamLibraryBytes, 64 * 1024 * 1024);
  // Zero per-client connections is accepted, and values from the command line and from the
  // environment combine in one call.
  r = parseSettings({"--max-connections-per-client", "0", "--max-sync-library-bytes", "5000000000"},
                    {{"QUILLORA_MAX_TEAM_LIBRARY_BYTES", "1048576"}, {"QUILLORA_BULK_WORKER_THREADS", "3"}});
  ASSERT_TRUE(r.settings) << r.message;
  EXPECT_EQ(r.settings->maxConnectionsPerClient, 0);
  EXPECT_EQ(r.settings->maxSyncLibraryBytes, 5000000000);  // past what an int holds
  EXPECT_EQ(r.settings->maxTeamLibraryBytes, 1048576);
  EXPECT_EQ(r.settings->bulkWorkerThreads, 3);
  // A trailing letter, an empty value, a negative number and 100 are each refused, with the flag
  // named in the message.
  for (const char* bad : {"12x", "", "-5", "100"}) {
    r = parseSettings({"--max-sync-library-bytes", bad}, {});
    EXPECT_FALSE(r.settings) << bad;
    EXPECT_NE(r.message.find("--max-sync-library-bytes"), std::string::npos) << r.message;
  }
  auto help = parseSettings({"--help"}, {}).message;
  for (const char* name : {"--max-connections", "--max-connections-per-client", "--bulk-worker-threads",
                           "--max-sync-library-bytes", "QUILLORA_MAX_TEAM_LIBRARY_BYTES"})
    EXPECT_NE(help.find(name), std::string::npos) << name;
}
