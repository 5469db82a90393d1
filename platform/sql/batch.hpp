#pragma once
// A list of changes run as one transaction: all of them, or none.

#include "sql/connection.hpp"

namespace quillora::platform::sql {

// Runs `statements` ([{"query": text, "values": [...]?}, ...]) in order inside one BEGIN IMMEDIATE ...
// COMMIT, each with the checks of `Connection::execute`. Answers each statement's
// {"rowsAffected", "lastInsertId"}. The first failure rolls everything back and throws
// "statement N: " + the error (N counts from 1). Statements that begin or end a transaction are refused.
Json execute_batch(Connection& connection, const Json& statements);

}  // namespace quillora::platform::sql
