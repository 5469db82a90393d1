#pragma once
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "settings.h"
#include "storage/database.h"

namespace quillora::sync {

using json = nlohmann::json;

// The user's library kept alike across devices. Push stores each record by
// (user, localId), last writer wins on updatedAt; pull answers the whole live
// library; devices and status describe what has been synced.
class SyncService {
public:
    SyncService(const Settings& settings, storage::Pool& pool);

    // The body is read as it is parsed (a library may be tens of megabytes).
    json push(const std::string& userId, std::string_view body);
    std::string pull(const std::string& userId, const json& body);  // the answer's data as JSON text
    json resolveConflict(const std::string& userId, const json& body);
    json devices(const std::string& userId);
    json status(const std::string& userId);

private:
    void countSync(const std::string& userId);

    const Settings& settings_;
    storage::Pool& pool_;
};

}  // namespace quillora::sync
