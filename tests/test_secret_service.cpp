// The credential store against a real Secret Service: the test starts its
// own D-Bus session with gnome-keyring inside it and runs the checks there,
// so no desktop keyring is ever touched.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/secret_store.h"
#include "support/test_env.h"

using namespace vantorell::platform;

namespace {

constexpr const char* kInsideEnv = "VANTORELL_KEYRING_SESSION";
constexpr const char* kUnavailable = "SECRET SERVICE UNAVAILABLE";

bool inside_session() { return std::getenv(kInsideEnv) != nullptr; }

bool on_path(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(SecretService, RealKeyringInItsOwnSession) {
  if (inside_session()) GTEST_SKIP() << "runs the session, not inside it";
  if (!on_path("dbus-run-session") || !on_path("gnome-keyring-daemon"))
    GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed";
  vantorell::testing::test_env();  // the keyring's files go to the private home
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command =
      "dbus-run-session -- sh -c '"
      // The keyring runs beside the test, which starts once the keyring owns
      // its name on the bus: a test that asked before would have the bus start
      // a second, locked keyring for it.
      "echo pw | gnome-keyring-daemon --unlock --components=secrets --foreground >/dev/null 2>&1 & keyring=$!; "
      "until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
      "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q \"boolean true\"; do "
      "kill -0 $keyring 2>/dev/null || break; sleep 0.1; done; "
      "exec env " + std::string(kInsideEnv) + "=1 \"" + self + "\" --gtest_filter=SecretServiceInside.*' 2>&1";
  FILE* child = popen(command.c_str(), "r");
  ASSERT_NE(child, nullptr);
  std::string output;
  std::array<char, 4096> buf{};
  while (size_t n = fread(buf.data(), 1, buf.size(), child)) output.append(buf.data(), n);
  const int status = pclose(child);
  if (output.find("[ RUN      ] SecretServiceInside") == std::string::npos ||
      output.find(kUnavailable) != std::string::npos)
    GTEST_SKIP() << "the Secret Service could not start here:\n" << output;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// The private keyring of `tools/with_secret_service.sh`, run as `make run`
// runs it on a machine where no Secret Service answers: its folder is gone
// however the program it wraps ends.
struct Wrapped {
  pid_t pid = -1;
  FILE* out = nullptr;  // the program's standard output
  int in = -1;          // its standard input, held open until closed
};

// Starts the script around `sh -c program` in a process group of its own,
// with no session bus and `tmp` as its temporary folder.
Wrapped wrap(const std::string& program, const std::filesystem::path& tmp) {
  int out[2], in[2];
  if (pipe(out) != 0 || pipe(in) != 0) return {};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    if (!entry.starts_with("DBUS_SESSION_BUS_ADDRESS=") && !entry.starts_with("TMPDIR=")) env.push_back(entry);
  }
  env.push_back("TMPDIR=" + tmp.string());
  const std::string script = std::string(VANTORELL_SOURCE_DIR) + "/tools/with_secret_service.sh";
  std::vector<char*> argv = {const_cast<char*>("/bin/sh"), const_cast<char*>(script.c_str()), const_cast<char*>("/bin/sh"),
                             const_cast<char*>("-c"), const_cast<char*>(program.c_str()), nullptr};
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    dup2(out[1], 1);
    dup2(in[0], 0);
    close(out[0]);
    close(out[1]);
    close(in[0]);
    close(in[1]);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  close(in[0]);
  return {pid, fdopen(out[0], "r"), in[1]};
}

std::string line_of(FILE* f) {
  std::array<char, 4096> buf{};
  if (!fgets(buf.data(), buf.size(), f)) return "";
  std::string line(buf.data());
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

int finish(Wrapped& w) {
  if (w.in >= 0) close(w.in);
  int status = 0;
  waitpid(w.pid, &status, 0);
  fclose(w.out);
  return status;
}

TEST(PrivateKeyring, ItsFolderIsGoneHoweverTheProgramEnds) {
  if (!on_path("dbus-run-session") || !on_path("gnome-keyring-daemon") || !on_path("dbus-send"))
    GTEST_SKIP() << "dbus-run-session, dbus-send or gnome-keyring-daemon is not installed";
  const auto& env = vantorell::testing::test_env();
  // The program prints the keyring's folder while it runs, then ends as the row says.
  struct Case {
    const char* name;
    const char* ending;
    int (*status_is)(int);
  };
  const Case cases[] = {
      {"ends well", "exit 0", [](int s) { return int(WIFEXITED(s) && WEXITSTATUS(s) == 0); }},
      {"fails", "exit 3", [](int s) { return int(WIFEXITED(s) && WEXITSTATUS(s) == 3); }},
      {"is killed", "kill -KILL $$", [](int s) { return int(!WIFEXITED(s) || WEXITSTATUS(s) != 0); }},
      // Ctrl+C in the terminal: the whole group is interrupted while the
      // program waits for its input.
      {"is interrupted", "exec cat", [](int s) { return int(!WIFEXITED(s) || WEXITSTATUS(s) != 0); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto tmp = env.root / ("keyring-" + std::to_string(++n));
    std::filesystem::create_directories(tmp);
    Wrapped w = wrap(std::string("ls -d \"$TMPDIR\"/vantorell-keyring.*; ") + c.ending, tmp);
    ASSERT_GT(w.pid, 0);
    const std::string folder = line_of(w.out);
    if (std::string(c.ending) == "exec cat") {
      ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
      kill(-w.pid, SIGINT);
    }
    const int status = finish(w);
    EXPECT_TRUE(folder.starts_with((tmp / "vantorell-keyring.").string())) << folder;
    EXPECT_TRUE(c.status_is(status)) << status;
    EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "left behind in " << tmp;
    std::filesystem::remove_all(tmp);
  }
}

// The checks that run inside the private session. They are registered only
// there, so an ordinary run lists just the test above.
void store_read_replace_delete() {
  auto store = make_libsecret_store();
  const SecretEntry key{"com.vantorell.journal.test", "ai-key-openai"};
  const SecretEntry other_service{"com.vantorell.app", "ai-key-openai"};

  auto missing = store->get(key);
  if (missing.failed() && missing.value.starts_with("Couldn't access platform secure storage"))
    GTEST_SKIP() << kUnavailable << ": " << missing.value;
  ASSERT_FALSE(missing.failed()) << missing.value;
  EXPECT_TRUE(missing.missing());
  EXPECT_TRUE(store->remove(key).missing());

  ASSERT_TRUE(store->set(key, "sk-first \u00e9").ok());
  ASSERT_TRUE(store->set(other_service, "sk-old").ok());
  EXPECT_EQ(store->get(key).value, "sk-first \u00e9");
  ASSERT_TRUE(store->set(key, "sk-second").ok());
  EXPECT_EQ(store->get(key).value, "sk-second");
  EXPECT_EQ(store->get(other_service).value, "sk-old");

  EXPECT_TRUE(store->remove(key).ok());
  EXPECT_TRUE(store->get(key).missing());
  EXPECT_EQ(store->get(other_service).value, "sk-old");
  EXPECT_EQ(store->set(key, std::string(1281, 'k')).value, std::string(kSecretTooLong));
}

class InsideSession : public ::testing::Test {
 public:
  void TestBody() override { store_read_replace_delete(); }
};

const bool kRegistered = inside_session() && (::testing::RegisterTest("SecretServiceInside", "StoreReadReplaceDelete",
                                                                      nullptr, nullptr, __FILE__, __LINE__,
                                                                      []() -> ::testing::Test* { return new InsideSession; }),
                                              true);

}  // namespace
