/*
 * Checks the model-provider layer: readRun turns a reply of each wire format into a Completion or
 * a Failure, runRequest builds each format's URL, body and key header, failure texts name the
 * provider, splitGenerated takes a title line off generated text, Catalogue builds providers and
 * refuses bad files, and KeyVault seals keys to a user and provider and checks its server key
 * against a database. The helpers build an answered transfer and a provider with one model
 * pointing at a local address.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "llm/catalogue.h"
#include "llm/key_vault.h"
#include "llm/llm_service.h"
#include "llm/provider_wire.h"
#include "storage/database.h"

using namespace quillora;
using namespace quillora::llm;
using json = nlohmann::json;

namespace {

// A transfer that got an HTTP answer with the given status and body.
Transfer answered(long status, std::string body) { return {Transfer::Outcome::answered, status, std::move(body)}; }

// One offered model, which is also the default, under a base URL that request URLs are built on.
Provider provider(WireFormat f) { return {"p", "Acme", f, "http://127.0.0.1:9/x", {"m-1"}, "m-1"}; }

}  // namespace

TEST(ProviderWire, ReadsEachFormatsTextAndUsage) {
  struct Case {
    WireFormat format;
    std::string body;
    std::string text;
    std::int64_t in, out, total;
  } cases[] = {
      {WireFormat::chatCompletions,
       R"({"choices":[{"message":{"role":"assistant","content":"  Hi \u2713\n"}}],"usage":{"prompt_tokens":3,"completion_tokens":4,"total_tokens":9}})",
       "  Hi \u2713\n", 3, 4, 9},
      {WireFormat::chatCompletions,
       R"({"choices":[{"message":{"content":[{"type":"text","text":"a"},{"type":"text","text":"b"}]}}]})", "ab", 0, 0,
       0},
      {WireFormat::messages,
       R"({"content":[{"type":"thinking","thinking":"x"},{"type":"text","text":"One "},{"type":"text","text":"two"}],"usage":{"input_tokens":5,"output_tokens":6}})",
       "One two", 5, 6, 11},
      {WireFormat::generateContent,
       R"({"candidates":[{"content":{"parts":[{"text":"plan","thought":true},{"text":"Yes"},{"text":"!"}]}}],"usageMetadata":{"promptTokenCount":7,"candidatesTokenCount":8,"totalTokenCount":20}})",
       "Yes!", 7, 8, 20},
  };
  // Chat content is kept exactly, whitespace included, or its text parts are joined; messages
  // joins text blocks and skips thinking, with the total computed as 5 + 6 = 11 when none is sent;
  // generateContent drops parts marked thought; missing usage reads as zero.
  for (const auto& c : cases) {
    auto r = readRun(c.format, answered(200, c.body));
    ASSERT_TRUE(std::holds_alternative<Completion>(r)) << c.body;
    const auto& done = std::get<Completion>(r);
    EXPECT_EQ(done.text, c.text);
    EXPECT_EQ(done.inputTokens, c.in);
    EXPECT_EQ(done.outputTokens, c.out);
    EXPECT_EQ(done.totalTokens, c.total);
  }
}

TEST(ProviderWire, TellsFailuresApart) {
  using F = Failure;
  using O = Transfer::Outcome;
  struct Case {
    WireFormat format;
    Transfer transfer;
    Failure expected;
  } cases[] = {
      {WireFormat::chatCompletions, answered(401, "{}"), F::refused},
      {WireFormat::messages, answered(403, "{}"), F::refused},
      {WireFormat::generateContent, answered(400, R"({"error":{"details":[{"reason":"API_KEY_INVALID"}]}})"),
       F::refused},
      {WireFormat::chatCompletions, answered(400, R"({"error":{"details":[{"reason":"API_KEY_INVALID"}]}})"), F::other},
      {WireFormat::generateContent, answered(400, R"({"error":{"message":"bad model"}})"), F::other},
      {WireFormat::messages, answered(429, "{}"), F::limited},
      {WireFormat::messages, answered(529, "{}"), F::unavailable},
      {WireFormat::chatCompletions, answered(503, "<html>"), F::unavailable},
      {WireFormat::chatCompletions, answered(404, "{}"), F::other},
      {WireFormat::chatCompletions, {O::timedOut, 0, ""}, F::timedOut},
      {WireFormat::chatCompletions, {O::unreachable, 0, ""}, F::unavailable},
      {WireFormat::chatCompletions, {O::tooLarge, 0, ""}, F::unreadable},
      {WireFormat::chatCompletions, answered(200, "{not json"), F::unreadable},
      {WireFormat::chatCompletions, answered(200, R"({"choices":"x"})"), F::unreadable},
      {WireFormat::chatCompletions, answered(200, R"({"choices":[{"message":{"content":null}}]})"), F::noText},
      {WireFormat::chatCompletions, answered(200, R"({"choices":[]})"), F::noText},
      {WireFormat::messages, answered(200, R"({"content":[]})"), F::noText},
      {WireFormat::messages, answered(200, R"({"type":"message"})"), F::unreadable},
      {WireFormat::generateContent, answered(200, R"({"promptFeedback":{"blockReason":"SAFETY"}})"), F::noText},
      {WireFormat::generateContent, answered(200, R"({"candidates":[{"finishReason":"SAFETY"}]})"), F::noText},
  };
  // By status: 401 and 403 are refused, 400 is refused only for generateContent carrying
  // API_KEY_INVALID, 429 is limited, 503 and 529 unavailable, others other. Timeouts, unreachable
  // hosts and oversized bodies give timedOut, unavailable and unreadable; a 200 with bad JSON or
  // the wrong shape is unreadable, and one with empty or blocked text is noText.
  for (const auto& c : cases) {
    auto r = readRun(c.format, c.transfer);
    ASSERT_TRUE(std::holds_alternative<Failure>(r)) << c.transfer.status << " " << c.transfer.body;
    EXPECT_EQ(std::get<Failure>(r), c.expected) << c.transfer.status << " " << c.transfer.body;
  }
  // Listing gives nullopt for a 200 with an empty model array and a Failure otherwise, here
  // refused even for a plain-text 400 body.
  EXPECT_EQ(readListing(WireFormat::generateContent, answered(200, R"({"models":[]})")), std::nullopt);
  EXPECT_EQ(readListing(WireFormat::generateContent, answered(400, "API_KEY_INVALID")), Failure::refused);
  EXPECT_EQ(readListing(WireFormat::messages, answered(200, "oops")), Failure::unreadable);
}

TEST(ProviderWire, RequestsInThePublicFormats) {
  const std::string key = "sk-secret-1234";
  // The token limit goes as max_completion_tokens for chat and max_tokens for messages; the key
  // travels only in a header, and the loop at the end checks that no URL, the listing one
  // included, contains it.
  auto chat = runRequest(provider(WireFormat::chatCompletions), "m-1", key, "Say {{x}}", 99);
  // Each format appends its own path to the base URL, and generateContent puts the model name into
  // it.
  EXPECT_EQ(chat.url, "http://127.0.0.1:9/x/v1/chat/completions");
  EXPECT_EQ(
      json::parse(chat.body),
      json::parse(R"({"model":"m-1","messages":[{"role":"user","content":"Say {{x}}"}],"max_completion_tokens":99})"));
  EXPECT_NE(std::find(chat.headers.begin(), chat.headers.end(), "Authorization: Bearer " + key), chat.headers.end());

  auto messages = runRequest(provider(WireFormat::messages), "m-1", key, "Hi", 50);
  EXPECT_EQ(messages.url, "http://127.0.0.1:9/x/v1/messages");
  EXPECT_EQ(json::parse(messages.body)["max_tokens"], 50);
  EXPECT_NE(std::find(messages.headers.begin(), messages.headers.end(), "x-api-key: " + key), messages.headers.end());

  auto google = runRequest(provider(WireFormat::generateContent), "m-1", key, "Hi", 50);
  EXPECT_EQ(google.url, "http://127.0.0.1:9/x/v1beta/models/m-1:generateContent");
  EXPECT_EQ(json::parse(google.body)["contents"], json::parse(R"([{"role":"user","parts":[{"text":"Hi"}]}])"));
  EXPECT_NE(std::find(google.headers.begin(), google.headers.end(), "x-goog-api-key: " + key), google.headers.end());
  for (const auto& request : {chat, messages, google, listRequest(provider(WireFormat::generateContent), key)})
    EXPECT_EQ(request.url.find(key), std::string::npos) << request.url;
}

TEST(ProviderWire, FailureTextsNameTheProviderAndNeverItsWords) {
  const auto p = provider(WireFormat::messages);
  // The seconds passed in appear in the text; timedOut maps to status 504 and limited to 502.
  EXPECT_EQ(failureMessage(Failure::timedOut, p, 45), "Acme did not answer within 45 seconds.");
  EXPECT_EQ(failureMessage(Failure::refused, p, 60), "Acme refused the API key. Check it in Settings.");
  EXPECT_EQ(failureMessage(Failure::noText, p, 60), "Acme could not run this prompt.");
  EXPECT_EQ(failureStatus(Failure::timedOut), 504);
  EXPECT_EQ(failureStatus(Failure::limited), 502);
}

TEST(Generate, TheFirstTitleLineBecomesTheTitle) {
  struct Case {
    const char* reply;
    const char* prompt;
    const char* title;
  } cases[] = {
      {"TITLE: Weekly report\n\nWrite a report about {{topic}}.", "Write a report about {{topic}}.", "Weekly report"},
      {"\n  Title: **Bold one**\nBody text\n", "Body text", "Bold one"},
      {"TITLE: \"Quoted\"\n\nBody", "Body", "Quoted"},
      {"Just a prompt\nwith two lines", "Just a prompt\nwith two lines", ""},
      {"TITLE: Only a title", "TITLE: Only a title", ""},
      {"TITLE: Nothing below\n\n   ", "TITLE: Nothing below", ""},
      {"A prompt that mentions TITLE: later", "A prompt that mentions TITLE: later", ""},
  };
  // A title is taken only when the first non-blank line starts with TITLE in any case and body
  // text follows; bold marks and quotes are stripped and the body is trimmed, otherwise the
  // trimmed reply stays whole and the title is empty.
  for (const auto& c : cases) {
    auto g = splitGenerated(c.reply);
    EXPECT_EQ(g.prompt, c.prompt) << c.reply;
    EXPECT_EQ(g.title, c.title) << c.reply;
  }
}

TEST(Catalogue, BuiltInAndFromAFile) {
  Settings s;
  s.googleBaseUrl = "http://127.0.0.1:5000/google";
  // Three providers, each offering its own default model, with the google base URL taken from
  // settings.
  auto builtIn = Catalogue::builtIn(s);
  ASSERT_EQ(builtIn.providers().size(), 3u);
  for (const auto& p : builtIn.providers()) EXPECT_TRUE(p.offers(p.defaultModel)) << p.id;
  EXPECT_EQ(builtIn.find("google")->baseUrl, s.googleBaseUrl);
  EXPECT_EQ(json::parse(builtIn.publicJson())[0]["id"], "openai");

  // An entry without format or defaultModel gets messages and its only model, a trailing slash is
  // dropped from baseUrl, and built-in ids the file leaves out are absent.
  auto file = Catalogue::parse(json::parse(R"([
        {"id": "anthropic", "name": "Anthropic", "models": ["claude-x"]},
        {"id": "local", "name": "Local relay", "format": "chat-completions", "baseUrl": "http://localhost:8080/",
         "models": ["org/model:v1", "small"], "defaultModel": "small"}])"),
                               s);
  ASSERT_EQ(file.providers().size(), 2u);
  EXPECT_EQ(file.find("anthropic")->format, WireFormat::messages);
  EXPECT_EQ(file.find("anthropic")->defaultModel, "claude-x");
  EXPECT_EQ(file.find("local")->baseUrl, "http://localhost:8080");
  EXPECT_EQ(file.find("openai"), nullptr);
}

TEST(Catalogue, RefusesWhatCouldReachAWrongPlace) {
  Settings s;
  struct Case {
    const char* doc;
    const char* words;
  } cases[] = {
      {R"([])", "1 to 50"},
      {R"([{"id": "x", "name": "X", "models": ["m"], "format": "soap"}])", "format"},
      {R"([{"id": "openai", "name": "A", "models": ["m"]}, {"id": "openai", "name": "B", "models": ["m"]}])", "twice"},
      {R"([{"id": "Open AI", "name": "A", "models": ["m"]}])", "'id'"},
      {R"([{"id": "google", "name": "G", "models": ["gemini/../../x"]}])", "model names"},
      {R"([{"id": "google", "name": "G", "models": ["gemini:streamGenerateContent"]}])", "model names"},
      {R"([{"id": "openai", "name": "O", "models": ["a b"]}])", "model names"},
      {R"([{"id": "openai", "name": "O", "models": ["m"], "defaultModel": "n"}])", "defaultModel"},
      {R"([{"id": "openai", "name": "O", "models": []}])", "models"},
      {R"([{"id": "openai", "name": "O", "models": ["m"], "baseUrl": "http://example.com"}])", "baseUrl"},
      {R"([{"id": "openai", "name": "", "models": ["m"]}])", "name"},
  };
  // Each document must throw runtime_error whose message contains the given words: an empty list,
  // an unknown format, a repeated id, an id with a capital or space, model names with path parts,
  // colons or spaces, a default not offered, no models, the given baseUrl, an empty name.
  for (const auto& c : cases) {
    try {
      Catalogue::parse(json::parse(c.doc), s);
      ADD_FAILURE() << "accepted " << c.doc;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
    }
  }
}

class KeyVaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name is part of the directory, so tests never share files.
    dir_ = std::filesystem::temp_directory_path() / ("vault-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(KeyVaultTest, SealsBoundToUserAndProvider) {
  KeyVault vault(std::string(32, 'k'));
  const std::string key = "sk-live-abcdefghijklmnop";
  // The binding is part of the seal: another user, another provider, another vault key, one
  // changed character or too short a text all open to nullopt.
  auto sealed = vault.seal(key, keyBinding("user-1", "openai"));
  EXPECT_EQ(sealed.find(key), std::string::npos);
  EXPECT_NE(vault.seal(key, keyBinding("user-1", "openai")), sealed);  // a fresh nonce each time
  EXPECT_EQ(vault.open(sealed, keyBinding("user-1", "openai")), key);
  EXPECT_EQ(vault.open(sealed, keyBinding("user-2", "openai")), std::nullopt);
  EXPECT_EQ(vault.open(sealed, keyBinding("user-1", "google")), std::nullopt);
  EXPECT_EQ(KeyVault(std::string(32, 'x')).open(sealed, keyBinding("user-1", "openai")), std::nullopt);
  std::string tampered = sealed;
  // Swaps the middle character for whichever of A or B differs from it.
  tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'A' ? 'B' : 'A';
  EXPECT_EQ(vault.open(tampered, keyBinding("user-1", "openai")), std::nullopt);
  EXPECT_EQ(vault.open("short", keyBinding("user-1", "openai")), std::nullopt);
}

TEST_F(KeyVaultTest, KeyFileMadePrivateOnceAndKept) {
  Settings s;
  s.secretKeyFile = (dir_ / "secret.key").string();
  // With no key in settings a 32-byte key is written with mode 0600 and read back unchanged on the
  // next load; a file of other content throws.
  const auto first = KeyVault::loadServerKey(s);
  EXPECT_EQ(first.size(), 32u);
  struct stat st {};
  ASSERT_EQ(::stat(s.secretKeyFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  EXPECT_EQ(KeyVault::loadServerKey(s), first);
  std::ofstream(s.secretKeyFile) << "not a key\n";
  EXPECT_THROW(KeyVault::loadServerKey(s), std::runtime_error);
  s.secretKey = std::string(32, 'e');  // the environment's key wins over the file
  EXPECT_EQ(KeyVault::loadServerKey(s), s.secretKey);
}

TEST_F(KeyVaultTest, ADatabaseRemembersItsServerKey) {
  storage::Pool pool(storage::openSqlite((dir_ / "t.db").string()), 2);
  storage::migrate(pool);
  // The first check records this key in the database; a second with the same key passes and a
  // different key throws.
  KeyVault(std::string(32, 'a')).checkAgainst(pool);
  KeyVault(std::string(32, 'a')).checkAgainst(pool);
  EXPECT_THROW(KeyVault(std::string(32, 'b')).checkAgainst(pool), std::runtime_error);
}
