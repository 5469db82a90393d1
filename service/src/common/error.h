#pragma once
#include <stdexcept>
#include <string>

namespace quillora {

// The one error type of the service. The HTTP layer turns it into the JSON
// envelope and the status in one place; `message` is shown to users as is.
class ApiError : public std::runtime_error {
 public:
  ApiError(int status, std::string message) : std::runtime_error(std::move(message)), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

inline ApiError badRequest(std::string m) { return {400, std::move(m)}; }
inline ApiError unauthorized(std::string m = "Please sign in again") { return {401, std::move(m)}; }
inline ApiError forbidden(std::string m) { return {403, std::move(m)}; }
inline ApiError notFound(std::string m = "Not found") { return {404, std::move(m)}; }
inline ApiError conflict(std::string m) { return {409, std::move(m)}; }
inline ApiError invalid(std::string m) { return {422, std::move(m)}; }
inline ApiError tooManyRequests(std::string m) { return {429, std::move(m)}; }

}  // namespace quillora
