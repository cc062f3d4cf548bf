// API keys in the credential store (the in-memory store stands in for the
// Secret Service here): entries, the three commands, the move of an older
// build's key, and the hand-over of keys between accounts.
#include <gtest/gtest.h>

#include "ai/keys.h"
#include "support/test_env.h"

using namespace vantorell;
using namespace vantorell::ai;
using platform::MemorySecretStore;
using platform::SecretEntry;

namespace {

const std::string kCurrent = "com.vantorell.journal.test";
const std::string kOlder = "com.vantorell.app";
const std::string kA = "aaaaaaaa-aaaa-aaaa-aaaa-aaaaaaaaaaaa";
const std::string kB = "bbbbbbbb-bbbb-bbbb-bbbb-bbbbbbbbbbbb";

class Keys : public ::testing::Test {
 protected:
  void SetUp() override {
    store = std::make_shared<MemorySecretStore>();
    previous = platform::replace_secret_store(store);
  }
  void TearDown() override { platform::replace_secret_store(previous); }
  std::string at(const std::string& service, const std::string& name) {
    auto all = store->contents();
    auto it = all.find(SecretEntry{service, name});
    return it == all.end() ? "(none)" : it->second;
  }
  std::shared_ptr<MemorySecretStore> store;
  std::shared_ptr<platform::SecretStore> previous;
};

TEST_F(Keys, EntryNames) {
  EXPECT_EQ(current_key_service(), kCurrent);
  EXPECT_EQ(api_key_entry("com.vantorell.journal", "gemini")->name, "ai-key-gemini");
  EXPECT_EQ(api_key_entry("com.vantorell.journal", "gemini")->service, "com.vantorell.journal");
  for (std::string bad : {"local", "Gemini", "openai ", ""})
    EXPECT_EQ(api_key_entry(kCurrent, bad).error(), "unknown provider: " + bad);
  auto parked = account_api_key_entry("openai", kA);
  EXPECT_EQ(parked->name, "ai-key-openai@" + kA);
  EXPECT_EQ(parked->service, kCurrent);
}

TEST_F(Keys, CommandsThroughTheRouter) {
  auto t = vantorell::testing::make_app();
  using vantorell::testing::call;
  EXPECT_EQ(call(*t, "set_api_key", {{"provider", "openai"}, {"key", "  \u3000 "}}).value, "API key is empty");
  EXPECT_EQ(call(*t, "set_api_key", {{"provider", "nope"}, {"key", " "}}).value, "API key is empty");
  EXPECT_EQ(call(*t, "set_api_key", {{"provider", "local"}, {"key", "k"}}).value, "unknown provider: local");
  EXPECT_EQ(call(*t, "has_api_key", {{"provider", "Gemini"}}).value, "unknown provider: Gemini");
  EXPECT_EQ(call(*t, "has_api_key", {{"provider", "gemini"}}).value, false);

  auto set = call(*t, "set_api_key", {{"provider", "gemini"}, {"key", "\t g-key 1 \n"}});
  ASSERT_TRUE(set.ok()) << set.value;
  EXPECT_TRUE(set.value.is_null());
  EXPECT_EQ(at(kCurrent, "ai-key-gemini"), "g-key 1");
  EXPECT_EQ(call(*t, "has_api_key", {{"provider", "gemini"}}).value, true);

  EXPECT_TRUE(call(*t, "delete_api_key", {{"provider", "gemini"}}).ok());
  EXPECT_EQ(call(*t, "has_api_key", {{"provider", "gemini"}}).value, false);
  EXPECT_TRUE(call(*t, "delete_api_key", {{"provider", "anthropic"}}).ok());  // nothing stored
  EXPECT_EQ(call(*t, "set_api_key", {{"provider", "openai"}}).value,
            "invalid args `key` for command `set_api_key`: command set_api_key missing required key key");
}

TEST_F(Keys, StoreFailuresPassThroughAndTooLongKeysAreRefused) {
  store->fail(MemorySecretStore::Op::Get, {kCurrent, "ai-key-openai"}, "Couldn't access platform secure storage: x");
  EXPECT_EQ(has_api_key("openai").error(), "Couldn't access platform secure storage: x");
  EXPECT_EQ(set_api_key("anthropic", std::string(1281, 'k')).value_or(""),
            "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
  EXPECT_FALSE(set_api_key("anthropic", std::string(1280, 'k')));
  store->fail(MemorySecretStore::Op::Remove, {kCurrent, "ai-key-chatgpt"});
  store->set({kOlder, "ai-key-chatgpt"}, "old");
  EXPECT_EQ(delete_api_key("chatgpt").value_or(""), "Platform secure storage failure: test");
  EXPECT_EQ(at(kOlder, "ai-key-chatgpt"), "old");  // not touched after the failure
}

TEST_F(Keys, OlderBuildsKeyMovesOnFirstRead) {
  store->set({kOlder, "ai-key-anthropic"}, "sk-ant-old");
  auto has = has_api_key("anthropic");
  ASSERT_TRUE(has);
  EXPECT_TRUE(*has);
  EXPECT_EQ(at(kCurrent, "ai-key-anthropic"), "sk-ant-old");
  EXPECT_EQ(at(kOlder, "ai-key-anthropic"), "(none)");

  // A failed copy keeps the older entry for the next try.
  store->set({kOlder, "ai-key-openai"}, "sk-old");
  store->fail(MemorySecretStore::Op::Set, {kCurrent, "ai-key-openai"});
  EXPECT_EQ(read_api_key("openai").error(), "Platform secure storage failure: test");
  EXPECT_EQ(at(kOlder, "ai-key-openai"), "sk-old");
  store->clear_failures();
  EXPECT_EQ(read_api_key("openai")->value_or(""), "sk-old");

  // delete_api_key clears both services.
  store->set({kOlder, "ai-key-gemini"}, "g");
  store->set({kCurrent, "ai-key-gemini"}, "g2");
  EXPECT_FALSE(delete_api_key("gemini"));
  EXPECT_EQ(at(kOlder, "ai-key-gemini"), "(none)");
  EXPECT_EQ(at(kCurrent, "ai-key-gemini"), "(none)");
}

TEST_F(Keys, MoveSecret) {
  const SecretEntry a{kCurrent, "a"}, b{kCurrent, "b"};
  EXPECT_FALSE(move_secret(a, b));  // nothing to move
  EXPECT_TRUE(store->contents().empty());
  store->set(a, "s1");
  store->set(b, "old");
  EXPECT_FALSE(move_secret(a, b));
  EXPECT_EQ(at(kCurrent, "b"), "s1");
  EXPECT_EQ(at(kCurrent, "a"), "(none)");

  store->set(a, "s2");
  store->fail(MemorySecretStore::Op::Set, b);
  EXPECT_EQ(move_secret(a, b).value_or(""), "Platform secure storage failure: test");
  EXPECT_EQ(at(kCurrent, "a"), "s2");  // the source stays
  store->clear_failures();

  // A source that cannot be deleted is reported: it still holds the secret.
  store->fail(MemorySecretStore::Op::Remove, a, "Platform secure storage failure: busy");
  EXPECT_EQ(move_secret(a, b).value_or(""), "Platform secure storage failure: busy");
  EXPECT_EQ(at(kCurrent, "b"), "s2");
}

TEST_F(Keys, SwitchParksAndRestoresPerAccount) {
  set_api_key("openai", "o-unclaimed");
  set_api_key("gemini", "g-unclaimed");
  ASSERT_FALSE(switch_ai_keys(std::nullopt, kA));
  EXPECT_EQ(at(kCurrent, "ai-key-openai@unclaimed"), "o-unclaimed");
  EXPECT_EQ(at(kCurrent, "ai-key-gemini@unclaimed"), "g-unclaimed");
  EXPECT_FALSE(has_api_key("openai").value());  // A never stored keys
  EXPECT_FALSE(has_api_key("gemini").value());

  set_api_key("anthropic", "a-of-A");
  ASSERT_FALSE(switch_ai_keys(kA, kB));
  EXPECT_FALSE(has_api_key("anthropic").value());
  set_api_key("anthropic", "a-of-B");
  ASSERT_FALSE(switch_ai_keys(kB, kA));
  EXPECT_EQ(read_api_key("anthropic")->value_or(""), "a-of-A");
  EXPECT_EQ(at(kCurrent, "ai-key-anthropic@" + kB), "a-of-B");
}

TEST_F(Keys, SwitchTriesEveryProviderAfterAFailure) {
  for (const char* p : {"openai", "anthropic", "chatgpt", "gemini"}) set_api_key(p, std::string("A-") + p);
  store->fail(MemorySecretStore::Op::Set, {kCurrent, "ai-key-openai@" + kA}, "Platform secure storage failure: first");
  store->fail(MemorySecretStore::Op::Remove, {kCurrent, "ai-key-chatgpt"}, "Platform secure storage failure: second");
  store->set({kCurrent, "ai-key-chatgpt@" + kB}, "B-chatgpt");

  EXPECT_EQ(switch_ai_keys(kA, kB).value_or(""), "Platform secure storage failure: first");
  // openai could not be parked: A's key stays where it was, not destroyed.
  EXPECT_EQ(at(kCurrent, "ai-key-openai"), "A-openai");
  // The later providers were still handed over.
  EXPECT_EQ(at(kCurrent, "ai-key-anthropic"), "(none)");
  EXPECT_EQ(at(kCurrent, "ai-key-anthropic@" + kA), "A-anthropic");
  EXPECT_EQ(at(kCurrent, "ai-key-gemini@" + kA), "A-gemini");
  EXPECT_EQ(at(kCurrent, "ai-key-gemini"), "(none)");
  // chatgpt: parked for A, and B's own key replaced A's in the current entry.
  EXPECT_EQ(at(kCurrent, "ai-key-chatgpt@" + kA), "A-chatgpt");
  EXPECT_EQ(at(kCurrent, "ai-key-chatgpt"), "B-chatgpt");
}

}  // namespace
