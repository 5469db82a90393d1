// The SQL service's command handling over stdin/stdout, for the page's data-layer tests: one JSON
// request per line, {"id", "cmd": "sql.<operation>", "args"}, answered in order by one line,
// {"id", "ok": true, "result"} or {"id", "ok": false, "error": "<text>"}. Databases live in the folder
// given as the only argument, with the shell's own migrations for "sqlite:quillora.db". Results are
// written as the bridge writes answers (bytes as {"$bytes": "<base64>"}).

#include <iostream>
#include <string>

#include "migrations.hpp"
#include "sql/engine.hpp"

int main(int argc, char** argv) {
  using namespace quillora::platform;
  if (argc != 2) {
    std::cerr << "usage: sql_stdio <database folder>\n";
    return 2;
  }
  sql::Engine engine(argv[1], sql::MigrationSets{{quillora::kDatabaseAddress, quillora::database_migrations()}});
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    Json id;
    std::string answer;
    try {
      const Json request = Json::parse(line);
      id = request.value("id", Json());
      const std::string command = request.at("cmd").get<std::string>();
      if (!command.starts_with("sql.")) throw std::runtime_error("Command " + command + " is not available");
      const Json args = request.value("args", Json::object());
      const std::string result = engine.answer(std::string_view(command).substr(4), Args(args));
      answer = R"({"id":)" + id.dump() + R"(,"ok":true,"result":)" + result + "}";
    } catch (const std::exception& error) {
      answer =
          Json{{"id", id}, {"ok", false}, {"error", error.what()}}.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    std::cout << answer << std::endl;
  }
}
