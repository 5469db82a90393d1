/*
 * Checks the two mail senders: the outbox sender writes each message as a private file,
 * renderMessage builds CRLF-terminated text, and the network sender from makeMailer reports
 * failure by throwing std::runtime_error, including when a Shutdown deadline has already passed
 * before delivery starts.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "mail/mailer.h"

using namespace quillora;

TEST(Mailer, OutboxWritesPrivateFiles) {
  // The folder is named by process, and its parent is removed first and last, so files left by an
  // earlier failed run cannot change the count of two.
  auto dir = std::filesystem::temp_directory_path() / ("outbox-" + std::to_string(::getpid())) / "mail";
  std::filesystem::remove_all(dir.parent_path());
  auto mailer = mail::makeOutboxMailer(dir.string(), "Quillora <no-reply@quillora.app>");
  mailer->send({"ana@example.com", "Your code", "Code 123456\nbye"});
  mailer->send({"bia@example.com", "Your code", "Code 654321"});

  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // Only the permission bits are compared: the folder must be 0700 and, below, each message 0600.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    ++files;
    ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::stringstream text;
    text << std::ifstream(entry.path()).rdbuf();
    EXPECT_NE(text.str().find("From: Quillora <no-reply@quillora.app>\r\n"), std::string::npos);
    // A blank CRLF line separates the headers from the body, which begins with "Code ".
    EXPECT_NE(text.str().find("\r\n\r\nCode "), std::string::npos);
  }
  EXPECT_EQ(files, 2);
  std::filesystem::remove_all(dir.parent_path());
}

TEST(Mailer, MessageUsesCrlfLines) {
  auto text = mail::renderMessage("a@b.co", {"c@d.co", "Subject line", "one\ntwo\r\nthree"});
  EXPECT_NE(text.find("To: <c@d.co>\r\n"), std::string::npos);
  // The bare LF and the existing CRLF both come out as CRLF, and the CR is never doubled, as the
  // next check confirms.
  EXPECT_NE(text.find("one\r\ntwo\r\nthree\r\n"), std::string::npos);
  EXPECT_EQ(text.find("\r\r"), std::string::npos);
}

TEST(Mailer, UnreachableSmtpServerIsAnError) {
  Settings s;
  s.smtpHost = "127.0.0.1";
  s.smtpPort = 1;  // nothing listens there
  s.smtpSecurity = "none";
  Shutdown shutdown;
  auto mailer = mail::makeMailer(s, shutdown);
  EXPECT_THROW(mailer->send({"a@b.co", "x", "y"}), std::runtime_error);
}

TEST(Mailer, NoDeliveryStartsAfterTheShutdownDeadline) {
  Settings s;
  s.smtpHost = "192.0.2.1";  // never reached: the deadline has passed before
  s.smtpSecurity = "none";
  Shutdown shutdown;
  // The deadline lies one second in the past, so send must fail at once instead of trying a
  // connection, which the one-second bound checks.
  shutdown.begin(Shutdown::Clock::now() - std::chrono::seconds(1));
  auto mailer = mail::makeMailer(s, shutdown);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(mailer->send({"a@b.co", "x", "y"}), std::runtime_error);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}
