// The autostart entry: its text, its Exec quoting, and that a desktop launcher starts the program with
// exactly "--hidden".
#include <gtest/gtest.h>

#include <gio/gdesktopappinfo.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "autostart/desktop_entry.hpp"

namespace fs = std::filesystem;
using namespace quillora::platform;

namespace {

class Autostart : public ::testing::Test {
 protected:
  // mkdtemp fills in the Xs; canonical makes the path absolute with links resolved.
  void SetUp() override {
    char pattern[] = "/tmp/quillora-autostart-XXXXXX";
    dir = fs::canonical(mkdtemp(pattern));
  }
  // Removes the folder and everything the test put in it.
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

// Reads the whole file; a missing file gives an empty string, which the launcher test relies on
// when the record never appears.
std::string slurp(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST_F(Autostart, EntryNamesTheProductAndStartsHidden) {
  const std::string entry = autostart_entry("Quillora", "/opt/quillora/quillora", {"--hidden"});
  EXPECT_EQ(entry,
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Version=1.0\n"
            "Name=Quillora\n"
            "Comment=Start Quillora at log-on\n"
            "Exec=/opt/quillora/quillora --hidden\n"
            "Terminal=false\n"
            "StartupNotify=false\n"
            "X-GNOME-Autostart-enabled=true\n");
}

TEST_F(Autostart, ExecArgumentsAreQuotedWhereNeeded) {
  struct Case {
    const char* argument;
    const char* quoted;
  };
  // A space calls for double quotes, "$" and '"' are escaped with a backslash inside them, "%" is
  // doubled without quotes, and an empty argument becomes "".
  const Case cases[] = {
      {"/usr/bin/quillora", "/usr/bin/quillora"},
      {"--hidden", "--hidden"},
      {"/home/ann/My Apps/quillora", "\"/home/ann/My Apps/quillora\""},
      {"/opt/$HOME/q", "\"/opt/\\$HOME/q\""},
      {"/opt/a\"b", "\"/opt/a\\\"b\""},
      {"/opt/100%/q", "/opt/100%%/q"},
      {"", "\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(exec_argument(c.argument), c.quoted) << c.argument;
}

// The entry is handed to GIO's desktop launcher, which is what a session does at log-on. The
// "executable" is a script, in a folder whose name needs quoting, that records its arguments.
TEST_F(Autostart, ALauncherStartsTheExecutableWithHidden) {
  // A space, "$" and double quotes in the folder name force every kind of quoting in Exec.
  const fs::path folder = dir / "My $pecial \"Apps\"";
  fs::create_directories(folder);
  const fs::path program = folder / "quillora";
  const fs::path record = dir / "args.txt";
  // The script writes to a .part file and then renames it, so the record appears only once all
  // arguments are in it.
  std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record.string()
                         << ".part'\nmv '" << record.string() << ".part' '" << record.string() << "'\n";
  // Owner read, write and execute, so the launcher can run the script.
  fs::permissions(program, fs::perms::owner_all);
  const fs::path entry_path = dir / "Quillora.desktop";
  std::ofstream(entry_path) << autostart_entry("Quillora", program, {"--hidden"});

  // Returns nullptr when GIO cannot read the file as a desktop entry.
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry_path.c_str());
  ASSERT_NE(info, nullptr) << "GIO does not accept the entry";
  EXPECT_STREQ(g_app_info_get_name(G_APP_INFO(info)), "Quillora");
  GError* error = nullptr;
  ASSERT_TRUE(g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error)) << (error ? error->message : "");
  g_object_unref(info);

  // Waits up to 500 * 10 ms, about five seconds, for the script to run.
  for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Exactly one argument, "--hidden", on its own line.
  EXPECT_EQ(slurp(record), "--hidden\n");
}

TEST_F(Autostart, EnabledMeansPresentAndNotSwitchedOff) {
  const fs::path path = dir / "Quillora.desktop";
  // A missing file counts as not enabled.
  EXPECT_FALSE(autostart_entry_enabled(path));
  const std::string entry = autostart_entry("Quillora", "/usr/bin/quillora", {"--hidden"});
  std::ofstream(path) << entry;
  EXPECT_TRUE(autostart_entry_enabled(path));
  // ofstream truncates, so the file is the entry plus Hidden=true, which switches it off.
  std::ofstream(path) << entry << "Hidden=true\n";
  EXPECT_FALSE(autostart_entry_enabled(path));
  // A GNOME switch set to false disables the entry just as Hidden=true does.
  std::ofstream(path) << "[Desktop Entry]\nType=Application\nName=Quillora\nExec=/usr/bin/quillora --hidden\n"
                         "X-GNOME-Autostart-enabled=false\n";
  EXPECT_FALSE(autostart_entry_enabled(path));
  // Text that is no desktop entry counts as not enabled.
  std::ofstream(path) << "not a desktop entry";
  EXPECT_FALSE(autostart_entry_enabled(path));
}
