#pragma once
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "settings.h"

namespace quillora::llm {

// The three public wire formats the service speaks.
enum class WireFormat { chatCompletions, messages, generateContent };

struct Provider {
  std::string id;
  std::string name;  // also the name in error texts: "OpenAI refused the API key..."
  WireFormat format;
  std::string baseUrl;  // origin (and optional path prefix) the format's own paths are appended to
  std::vector<std::string> models;
  std::string defaultModel;

  bool offers(std::string_view model) const;
};

// The providers and models users may pick. Only names from here reach a
// provider's URL or body.
class Catalogue {
 public:
  // The built-in three, or --llm-catalogue-file when set (std::runtime_error
  // naming the mistake when the file is not usable).
  static Catalogue load(const Settings& settings);
  static Catalogue builtIn(const Settings& settings);
  static Catalogue parse(const nlohmann::json& doc, const Settings& settings);

  const std::vector<Provider>& providers() const { return providers_; }
  const Provider* find(std::string_view id) const;
  const std::string& publicJson() const { return publicJson_; }  // the /llm/providers list

 private:
  explicit Catalogue(std::vector<Provider> providers);
  std::vector<Provider> providers_;
  std::string publicJson_;
};

}  // namespace quillora::llm
