/*
 * Checks and serves the operator's app configuration file. readConfigFile takes a snapshot: the
 * file's identity stamp plus its text, or a problem. AppConfigStore limits how often that read
 * happens, reloads only when the stamp changes, merges the document over the defaults and stores
 * the rendered `{"success":true,"data":…}` envelope as a shared string. A missing file brings the
 * defaults back. A refused file is logged and the last good envelope stays.
 */
#include "appconfig/app_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <regex>

#include "common/clock.h"

namespace quillora::appconfig {
namespace {

// Only these keys are copied from the document's flags; any other flag is ignored.
const char* const kFlags[] = {"communityVotingEnabled", "updatesEnabled", "communityEnabled", "communityPublishEnabled",
                              "syncEnabled"};

bool isVersion(const std::string& v) {
  // One to four dot-separated groups of 1–9 digits each: "0.6.0" and "12" match, "1.2.3.4.5" and
  // "v1" do not. The empty string is accepted before the regex runs.
  static const std::regex re(R"(^[0-9]{1,9}(\.[0-9]{1,9}){0,3}$)");
  return v.empty() || std::regex_match(v, re);
}

bool isHttpsUrl(const std::string& v) {
  // Host of letters, digits, dots and hyphens, an optional port of up to five digits, and an
  // optional path without whitespace or the listed characters. The whole link is at most 2048
  // characters.
  static const std::regex re(R"(^https://[A-Za-z0-9.-]+(:[0-9]{1,5})?(/[^\s"<>\\^`{|}]*)?$)");
  return v.size() <= 2048 && std::regex_match(v, re);
}

void log(const std::string& event, const std::string& detail) {
  std::cerr << json{{"event", event}, {"detail", detail}}.dump() << std::endl;
}

// Readers hold their own shared_ptr, so swapping envelope_ never disturbs a response being sent.
std::shared_ptr<const std::string> render(const json& config) {
  return std::make_shared<const std::string>(json{{"success", true}, {"data", config}}.dump());
}

}  // namespace

json defaults() {
  return {{"minAppVersion", "0.0.0"},
          {"latestVersion", "0.0.0"},
          {"updateUrl", "https://quillora.app/download"},
          {"releaseNotesUrl", nullptr},
          {"flags",
           {{"communityVotingEnabled", true},
            {"updatesEnabled", true},
            {"communityEnabled", true},
            {"communityPublishEnabled", true},
            {"syncEnabled", false}}},
          {"assets", {{"updateIllustration", nullptr}}}};
}

// Starts from the defaults and overwrites only keys that are present and valid; the first bad key
// refuses the whole document, and unknown keys are dropped. E.g. {"flags":{"syncEnabled":true}}
// yields the defaults with syncEnabled true.
std::variant<json, std::string> normalize(const json& doc) {
  if (!doc.is_object()) return std::string("the document must be a JSON object");
  json out = defaults();
  for (const char* key : {"minAppVersion", "latestVersion"}) {
    if (!doc.contains(key)) continue;
    const auto& v = doc[key];
    if (!v.is_string() || !isVersion(v.get<std::string>()))
      return std::string(key) + " must be a dotted version such as \"0.6.0\", or empty";
    out[key] = v;
  }
  if (doc.contains("updateUrl")) {
    const auto& v = doc["updateUrl"];
    if (!v.is_string() || !isHttpsUrl(v.get<std::string>())) return std::string("updateUrl must be an https link");
    out["updateUrl"] = v;
  }
  if (doc.contains("releaseNotesUrl")) {
    const auto& v = doc["releaseNotesUrl"];
    // An explicit null is accepted and replaces the default.
    if (!v.is_null() && (!v.is_string() || !isHttpsUrl(v.get<std::string>())))
      return std::string("releaseNotesUrl must be an https link or null");
    out["releaseNotesUrl"] = v;
  }
  if (doc.contains("flags")) {
    const auto& f = doc["flags"];
    if (!f.is_object()) return std::string("flags must be an object");
    for (const char* flag : kFlags) {
      if (!f.contains(flag)) continue;
      if (!f[flag].is_boolean()) return std::string("flags.") + flag + " must be true or false";
      out["flags"][flag] = f[flag];
    }
  }
  if (doc.contains("assets")) {
    const auto& a = doc["assets"];
    if (!a.is_object()) return std::string("assets must be an object");
    if (a.contains("updateIllustration")) {
      const auto& v = a["updateIllustration"];
      if (!v.is_null() && (!v.is_string() || !isHttpsUrl(v.get<std::string>())))
        return std::string("assets.updateIllustration must be an https link or null");
      out["assets"]["updateIllustration"] = v;
    }
  }
  return out;
}

FileSnapshot readConfigFile(const std::string& path) {
  // 1 << 20 is 1,048,576 bytes.
  constexpr std::int64_t kMaxBytes = 1 << 20;
  FileSnapshot snap;
  // Non-blocking, so a FIFO in its place cannot hold up a network thread.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) {
      // On ENOENT the stamp stays all -1, which reloadIfChanged reads as missing; size 0 marks a
      // file that exists but cannot be opened.
      snap.stamp.size = 0;  // there, but not for us: not the same as missing
      snap.problem = "cannot be opened";
    }
    return snap;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    // The identity of the very file read: a rename over it later is a change.
    snap.stamp = {static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                  static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_ino)};
    if (!S_ISREG(st.st_mode)) snap.problem = "is not a regular file";
    else if (st.st_size > kMaxBytes) snap.problem = "is larger than 1 MiB";
  } else {
    snap.problem = "cannot be read";
  }
  if (snap.problem.empty()) {
    std::string text;
    char buf[65536];
    ssize_t n;
    // Reads until end of file or an error, or until the text has grown past 1 MiB.
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && static_cast<std::int64_t>(text.size()) <= kMaxBytes)
      text.append(buf, static_cast<std::size_t>(n));
    if (n < 0) snap.problem = "cannot be read";
    else snap.text = std::move(text);
  }
  ::close(fd);
  return snap;
}

AppConfigStore::AppConfigStore(std::string path, std::int64_t checkIntervalMs, Reader reader)
    : path_(std::move(path)),
      checkIntervalMs_(checkIntervalMs),
      reader_(std::move(reader)),
      envelope_(render(defaults())) {
  reloadIfChanged();
}

std::shared_ptr<const std::string> AppConfigStore::envelope() {
  auto now = nowMs();
  auto next = nextCheckMs_.load(std::memory_order_relaxed);
  // One thread per interval looks at the file; the others answer from memory.
  if (now >= next && nextCheckMs_.compare_exchange_strong(next, now + checkIntervalMs_)) reloadIfChanged();
  std::lock_guard lock(mutex_);
  return envelope_;
}

// Reloads never overlap (a slow read could otherwise store an older file over
// a newer one), and the stamp kept is the one of the text read.
void AppConfigStore::reloadIfChanged() {
  std::unique_lock reloading(reloading_, std::try_to_lock);
  // Another reload is running, so this caller returns and is served what is already in force.
  if (!reloading.owns_lock()) return;
  FileSnapshot file = reader_(path_);
  {
    std::lock_guard lock(mutex_);
    // The stamp is recorded before any check, so a refused file is not parsed or logged again
    // until it changes.
    if (file.stamp == stamp_) return;
    stamp_ = file.stamp;
  }
  if (file.stamp.size < 0) {
    log("app_config_missing", path_ + " not found; serving the defaults");
    std::lock_guard lock(mutex_);
    envelope_ = render(defaults());
    return;
  }
  if (!file.text) {
    log("app_config_refused", path_ + " " + file.problem + "; keeping the previous configuration");
    return;
  }
  // With exceptions off, bad JSON yields a discarded value and nothing is thrown.
  json doc = json::parse(*file.text, nullptr, false);
  if (doc.is_discarded()) {
    log("app_config_refused", path_ + " is not valid JSON; keeping the previous configuration");
    return;
  }
  auto result = normalize(doc);
  if (auto* reason = std::get_if<std::string>(&result)) {
    log("app_config_refused", path_ + ": " + *reason + "; keeping the previous configuration");
    return;
  }
  // Rendered outside the lock; only the pointer swap happens under mutex_.
  auto rendered = render(std::get<json>(result));
  std::lock_guard lock(mutex_);
  envelope_ = rendered;
  log("app_config_loaded", path_);
}

}  // namespace quillora::appconfig
