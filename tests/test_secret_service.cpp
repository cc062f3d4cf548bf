// The credential store against a real Secret Service: the test starts its
// own D-Bus session with gnome-keyring inside it and runs the checks there,
// so no desktop keyring is ever touched.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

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
      "dbus-run-session -- sh -c 'echo pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; "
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
