#include "sql/batch.hpp"

#include <sqlite3.h>

#include <array>
#include <cctype>
#include <string>
#include <string_view>

namespace quillora::platform::sql {
namespace {

// The first keyword of a statement, upper-cased, after blanks and comments.
std::string first_keyword(std::string_view query) {
  std::size_t at = 0;
  while (at < query.size()) {
    if (std::isspace(static_cast<unsigned char>(query[at]))) {
      ++at;
    } else if (query.substr(at, 2) == "--") {
      at = query.find('\n', at);
      if (at == std::string_view::npos) return {};
    } else if (query.substr(at, 2) == "/*") {
      at = query.find("*/", at + 2);
      if (at == std::string_view::npos) return {};
      at += 2;
    } else {
      break;
    }
  }
  std::string word;
  for (; at < query.size() && std::isalpha(static_cast<unsigned char>(query[at])); ++at)
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(query[at])));
  return word;
}

// A COMMIT or ROLLBACK inside the batch would end its transaction early and break all-or-nothing.
bool controls_transaction(std::string_view query) {
  static constexpr std::array<std::string_view, 6> kWords = {"BEGIN",    "COMMIT",    "END",
                                                             "ROLLBACK", "SAVEPOINT", "RELEASE"};
  const std::string word = first_keyword(query);
  for (std::string_view keyword : kWords)
    if (word == keyword) return true;
  return false;
}

std::string label(std::size_t index) { return "statement " + std::to_string(index + 1) + ": "; }

// Every entry's shape is checked before the transaction starts, so a malformed list writes nothing.
void check_shapes(const Json& statements) {
  if (!statements.is_array()) throw SqlError("The statements must be an array");
  for (std::size_t i = 0; i < statements.size(); ++i) {
    const Json& entry = statements[i];
    if (!entry.is_object()) throw SqlError(label(i) + "must be an object with \"query\" and \"values\"");
    const auto query = entry.find("query");
    if (query == entry.end() || !query->is_string()) throw SqlError(label(i) + "\"query\" must be text");
    const auto values = entry.find("values");
    if (values != entry.end() && !values->is_array()) throw SqlError(label(i) + "\"values\" must be an array");
    if (controls_transaction(query->get_ref<const std::string&>()))
      throw SqlError(label(i) + "a batch runs in its own transaction and cannot begin or end one");
  }
}

}  // namespace

Json execute_batch(Connection& connection, const Json& statements) {
  check_shapes(statements);
  Json answers = Json::array();
  if (statements.empty()) return answers;

  static const Json kNoValues = Json::array();
  connection.run_script("BEGIN IMMEDIATE");
  std::size_t index = 0;
  try {
    for (; index < statements.size(); ++index) {
      const Json& entry = statements[index];
      const auto values = entry.find("values");
      answers.push_back(connection.execute(entry["query"].get_ref<const std::string&>(),
                                           values == entry.end() ? kNoValues : *values));
    }
    connection.run_script("COMMIT");
  } catch (const std::exception& error) {
    // Some errors (a full disk, an interrupt) have already rolled the transaction back.
    if (!sqlite3_get_autocommit(connection.raw())) {
      try {
        connection.run_script("ROLLBACK");
      } catch (...) {
        // The connection closes the transaction when it is dropped; the first error is what matters.
      }
    }
    if (index < statements.size()) throw SqlError(label(index) + error.what());
    throw;
  }
  return answers;
}

}  // namespace quillora::platform::sql
