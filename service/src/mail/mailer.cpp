/*
 * Sends plain-text mail over SMTP through libcurl's easy interface, or writes it as .eml files to
 * an outbox folder. makeMailer picks SMTP only when a host is set. Both mailers build the same
 * text with renderMessage, which adds the headers and turns line ends into CRLF. The SMTP mailer
 * bounds its connect and total timeouts by the shutdown budget. Failures are thrown as exceptions.
 */
#include "mail/mailer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "common/crypto.h"

namespace quillora::mail {
namespace {

// The time is taken in UTC through the reentrant gmtime_r, hence the fixed +0000.
std::string rfc5322Date() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  return buf;
}

// "Name <a@b>" -> "<a@b>"; "a@b" -> "<a@b>".
std::string envelopeAddress(const std::string& from) {
  // The '>' is looked for after the '<'; unless both are found, the whole string is wrapped.
  auto lt = from.find('<');
  auto gt = from.find('>', lt == std::string::npos ? 0 : lt);
  if (lt != std::string::npos && gt != std::string::npos) return from.substr(lt, gt - lt + 1);
  return "<" + from + ">";
}

std::string domainOf(const std::string& from) {
  auto env = envelopeAddress(from);
  auto at = env.find('@');
  // The domain is the text between '@' and the closing '>'. For "<a@b>", at is 2, giving substr(3,
  // 1), which is "b".
  return at == std::string::npos ? "localhost" : env.substr(at + 1, env.size() - at - 2);
}

class SmtpMailer final : public Mailer {
 public:
  SmtpMailer(const Settings& s, const Shutdown& shutdown) : s_(s), shutdown_(shutdown) {}

  void send(const Message& m) override {
    using namespace std::chrono_literals;
    // This budget bounds both curl timeouts below; a budget of zero or less fails before anything
    // is tried.
    const auto budget = shutdown_.remaining(20s);
    if (budget <= 0ms) throw std::runtime_error("the service is stopping");
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) throw std::runtime_error("curl init failed");
    // "tls" uses implicit TLS through smtps. "starttls" makes curl require the upgrade further
    // down. Any other value sends in the clear.
    std::string scheme = s_.smtpSecurity == "tls" ? "smtps://" : "smtp://";
    std::string url = scheme + s_.smtpHost + ":" + std::to_string(s_.smtpPort);
    std::string payload = renderMessage(s_.mailFrom, m);
    std::string from = envelopeAddress(s_.mailFrom);
    std::string to = "<" + m.to + ">";
    struct Reader {
      const std::string* text;
      std::size_t pos = 0;
    } reader{&payload};
    // The unary + turns the capture-less lambda into a plain function pointer, which is what
    // curl_easy_setopt takes. The callback returns 0 once the payload is used up, and that ends
    // the upload.
    auto read = +[](char* buf, std::size_t size, std::size_t n, void* user) -> std::size_t {
      auto* r = static_cast<Reader*>(user);
      std::size_t left = r->text->size() - r->pos, len = std::min(left, size * n);
      std::memcpy(buf, r->text->data() + r->pos, len);
      r->pos += len;
      return len;
    };
    curl_slist* rcpt = curl_slist_append(nullptr, to.c_str());
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    if (s_.smtpSecurity == "starttls") curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    if (!s_.smtpUser.empty()) {
      curl_easy_setopt(c, CURLOPT_USERNAME, s_.smtpUser.c_str());
      curl_easy_setopt(c, CURLOPT_PASSWORD, s_.smtpPassword.c_str());
    }
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, read);
    curl_easy_setopt(c, CURLOPT_READDATA, &reader);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Connecting gets at most 5 seconds of the budget: a 3 s budget gives 3 s for both steps,
    // while a 20 s budget gives 5 s to connect.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min(budget, 5000ms).count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(budget.count()));
    CURLcode rc = curl_easy_perform(c);
    curl_slist_free_all(rcpt);
    if (rc != CURLE_OK) throw std::runtime_error(std::string("SMTP delivery failed: ") + curl_easy_strerror(rc));
  }

 private:
  Settings s_;
  const Shutdown& shutdown_;
};

class OutboxMailer final : public Mailer {
 public:
  OutboxMailer(std::string dir, std::string from) : dir_(std::move(dir)), from_(std::move(from)) {}

  void send(const Message& m) override {
    std::filesystem::create_directories(dir_);
    ::chmod(dir_.c_str(), 0700);  // the messages hold sign-in codes
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count();
    // A millisecond time plus a new id sorts the files by time, and O_EXCL makes open fail rather
    // than overwrite an existing file.
    std::string path = dir_ + "/" + std::to_string(ms) + "-" + crypto::newId() + ".eml";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write outbox file: " + std::string(std::strerror(errno)));
    ::fchmod(fd, 0600);  // whatever the umask says
    std::string text = renderMessage(from_, m);
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
      ssize_t n = ::write(fd, p, left);
      // write may take fewer bytes than asked; the loop resumes where it stopped and retries on
      // EINTR.
      if (n < 0) {
        if (errno == EINTR) continue;
        ::close(fd);
        throw std::runtime_error("cannot write outbox file");
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
  }

 private:
  std::string dir_;
  std::string from_;
};

}  // namespace

std::string renderMessage(const std::string& from, const Message& m) {
  std::string body;
  // "a\r\nb" and "a\nb" both become "a\r\nb", because every LF turns into CRLF and every CR is
  // dropped.
  for (char c : m.body) {
    if (c == '\n') body += "\r\n";
    else if (c != '\r') body += c;
  }
  return "Date: " + rfc5322Date() + "\r\n" + "From: " + from + "\r\n" + "To: <" + m.to + ">\r\n" +
         "Subject: " + m.subject + "\r\n" + "Message-ID: <" + crypto::newId() + "@" + domainOf(from) + ">\r\n" +
         "MIME-Version: 1.0\r\n" + "Content-Type: text/plain; charset=utf-8\r\n" +
         "Content-Transfer-Encoding: 8bit\r\n\r\n" + body + "\r\n";
}

std::unique_ptr<Mailer> makeOutboxMailer(const std::string& dir, const std::string& from) {
  return std::make_unique<OutboxMailer>(dir, from);
}

std::unique_ptr<Mailer> makeMailer(const Settings& s, const Shutdown& shutdown) {
  if (s.smtpHost.empty()) return makeOutboxMailer(s.outboxDir, s.mailFrom);
  return std::make_unique<SmtpMailer>(s, shutdown);
}

}  // namespace quillora::mail
