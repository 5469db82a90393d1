/*
 * Builds the list of AI providers and models users may choose, either from three built-in entries
 * or from a JSON catalogue file. load picks the source, and parse checks each entry in order,
 * throwing std::runtime_error that names the first provider at fault. The private constructor
 * takes the finished list and renders its public JSON once. Lookups by id and by model are linear
 * scans over small vectors, and pointers from find stay valid while the Catalogue lives.
 */
#include "llm/catalogue.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "common/text.h"

namespace quillora::llm {
namespace {

using json = nlohmann::json;

// Used only when an entry has no 'baseUrl'. The return after the switch is reached only for a
// value outside the three enumerators, and then falls back to the chat-completions URL.
const std::string& defaultBaseUrl(WireFormat f, const Settings& s) {
  switch (f) {
    case WireFormat::chatCompletions: return s.openaiBaseUrl;
    case WireFormat::messages: return s.anthropicBaseUrl;
    case WireFormat::generateContent: return s.googleBaseUrl;
  }
  return s.openaiBaseUrl;
}

// Model names travel in request bodies, and for generateContent in the URL
// path, so they keep to a plain alphabet; ':' and '/' never enter that path.
bool isModelName(std::string_view m, WireFormat f) {
  // Length must be 1 to 100. "gpt-4o" passes for every format; "models/x" passes for messages but
  // fails for generateContent.
  if (m.empty() || m.size() > 100) return false;
  return std::all_of(m.begin(), m.end(), [f](char c) {
    bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    return plain || (f != WireFormat::generateContent && (c == ':' || c == '/'));
  });
}

// Ids also serve as the fallback format name in parse, which is why the alphabet is this narrow.
bool isProviderId(std::string_view id) {
  return !id.empty() && id.size() <= 40 && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// Each format has its own name plus one alias, so an entry whose id equals an alias may leave out
// 'format'.
std::optional<WireFormat> formatNamed(std::string_view name) {
  if (name == "chat-completions" || name == "openai") return WireFormat::chatCompletions;
  if (name == "messages" || name == "anthropic") return WireFormat::messages;
  if (name == "generate-content" || name == "google") return WireFormat::generateContent;
  return std::nullopt;
}

// Both a missing key and a non-string value raise the same error, prefixed with where.
std::string text(const json& entry, const char* key, const std::string& where) {
  if (!entry.contains(key) || !entry[key].is_string()) throw std::runtime_error(where + ": '" + key + "' must be text");
  return entry[key].get<std::string>();
}

}  // namespace

// Exact, case-sensitive match against the listed names.
bool Provider::offers(std::string_view model) const {
  return std::find(models.begin(), models.end(), model) != models.end();
}

// Only id, name, models and defaultModel are published; format and baseUrl stay server-side. The
// text is built once because providers_ never changes after construction.
Catalogue::Catalogue(std::vector<Provider> providers) : providers_(std::move(providers)) {
  json list = json::array();
  for (const auto& p : providers_)
    list.push_back({{"id", p.id}, {"name", p.name}, {"models", p.models}, {"defaultModel", p.defaultModel}});
  publicJson_ = list.dump();
}

// Returns the first match, or nullptr for an unknown id; parse rejects duplicate ids.
const Provider* Catalogue::find(std::string_view id) const {
  for (const auto& p : providers_)
    if (p.id == id) return &p;
  return nullptr;
}

// Base URLs come from settings, so URL overrides also apply to the built-in providers.
Catalogue Catalogue::builtIn(const Settings& s) {
  return Catalogue({
      {"openai",
       "OpenAI",
       WireFormat::chatCompletions,
       s.openaiBaseUrl,
       {"gpt-4o-mini", "gpt-4o", "gpt-4.1-mini", "gpt-4.1", "o3-mini"},
       "gpt-4o-mini"},
      {"anthropic",
       "Anthropic",
       WireFormat::messages,
       s.anthropicBaseUrl,
       {"claude-3-5-haiku-latest", "claude-3-5-sonnet-latest", "claude-3-7-sonnet-latest"},
       "claude-3-5-sonnet-latest"},
      {"google",
       "Google",
       WireFormat::generateContent,
       s.googleBaseUrl,
       {"gemini-2.0-flash", "gemini-1.5-flash", "gemini-1.5-pro"},
       "gemini-2.0-flash"},
  });
}

Catalogue Catalogue::parse(const json& doc, const Settings& s) {
  if (!doc.is_array() || doc.empty() || doc.size() > 50)
    throw std::runtime_error("the catalogue must be a list of 1 to 50 providers");
  std::vector<Provider> out;
  std::set<std::string> ids;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    const json& e = doc[i];
    // Until the id is read and checked, errors name the 1-based position; after that they name the
    // id.
    std::string where = "provider " + std::to_string(i + 1);
    if (!e.is_object()) throw std::runtime_error(where + " must be an object");
    Provider p;
    p.id = text(e, "id", where);
    if (!isProviderId(p.id)) throw std::runtime_error(where + ": 'id' must be lower-case letters, digits, - or _");
    where = "provider '" + p.id + "'";
    // set::insert reports false for an id already seen.
    if (!ids.insert(p.id).second) throw std::runtime_error(where + " is listed twice");
    // The name is trimmed before checking, and utf8Length counts characters, not bytes.
    p.name = text::trim(text(e, "name", where));
    if (p.name.empty() || text::utf8Length(p.name) > 100 || text::hasControlChars(p.name))
      throw std::runtime_error(where + ": 'name' must be one line of 1 to 100 characters");
    // Without 'format', the id itself is looked up. An id "messages" gives the messages format; an
    // id "acme" fails here.
    auto format = formatNamed(e.contains("format") ? text(e, "format", where) : p.id);
    if (!format) throw std::runtime_error(where + ": 'format' must be chat-completions, messages or generate-content");
    p.format = *format;
    try {
      // checkBaseUrl reports problems as std::invalid_argument; rethrowing as runtime_error lets
      // load add the file name.
      p.baseUrl = e.contains("baseUrl") ? checkBaseUrl(text(e, "baseUrl", where)) : defaultBaseUrl(p.format, s);
    } catch (const std::invalid_argument& bad) {
      throw std::runtime_error(where + ": 'baseUrl' " + bad.what());
    }
    if (!e.contains("models") || !e["models"].is_array() || e["models"].empty() || e["models"].size() > 200)
      throw std::runtime_error(where + ": 'models' must be a list of 1 to 200 names");
    for (const auto& m : e["models"]) {
      if (!m.is_string() || !isModelName(m.get<std::string>(), p.format))
        throw std::runtime_error(where +
                                 ": model names are letters, digits, '.', '-', '_' (and ':' or '/' "
                                 "outside generate-content), up to 100");
      p.models.push_back(m.get<std::string>());
    }
    // front() always has an element because the check above requires 1 to 200 models.
    p.defaultModel = e.contains("defaultModel") ? text(e, "defaultModel", where) : p.models.front();
    if (!p.offers(p.defaultModel)) throw std::runtime_error(where + ": 'defaultModel' must be one of its models");
    out.push_back(std::move(p));
  }
  return Catalogue(std::move(out));
}

Catalogue Catalogue::load(const Settings& s) {
  // An empty file setting selects the built-in list.
  if (s.llmCatalogueFile.empty()) return builtIn(s);
  std::ifstream in(s.llmCatalogueFile);
  if (!in) throw std::runtime_error("cannot read the AI catalogue " + s.llmCatalogueFile);
  std::stringstream buffer;
  buffer << in.rdbuf();
  // With exceptions off, bad JSON gives a discarded value instead of throwing.
  json doc = json::parse(buffer.str(), nullptr, false);
  if (doc.is_discarded()) throw std::runtime_error("the AI catalogue " + s.llmCatalogueFile + " is not valid JSON");
  try {
    return parse(doc, s);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error("the AI catalogue " + s.llmCatalogueFile + ": " + e.what());
  }
}

}  // namespace quillora::llm
