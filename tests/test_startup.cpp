/*
 * Checks what the app starts with: the trimmed account address, the generated configuration, the
 * plugins and sign-in state of a fresh app, and the JSON form of account errors. The tests share
 * no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "account/auth_state.h"
#include "shell/runtime.h"
#include "startup/config.h"
#include "support/test_env.h"

using namespace vantorell;

// Every slash at the end goes, however many, but those inside stay: "/v1/" becomes "/v1", and
// "///" shrinks to nothing.
TEST(Startup, BaseUrlLosesOnlyItsTrailingSlashes) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://auth.example.com", "https://auth.example.com"},
      {"https://auth.example.com/", "https://auth.example.com"},
      {"https://auth.example.com///", "https://auth.example.com"},
      {"https://auth.example.com/v1/", "https://auth.example.com/v1"},
      {"", ""},
      {"///", ""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(account::trim_base_url(in), out) << in;
}

TEST(Startup, ConfigurationMatchesTheFlavourAndTheWindow) {
  Config c = generated_context();
  EXPECT_EQ(c.identifier, "com.vantorell.journal.test");
  EXPECT_EQ(c.version, "1.9.0");
  EXPECT_EQ(c.window.label, "main");
  EXPECT_EQ(c.window.title, "Vantorell");
  EXPECT_EQ(c.window.width, 1440);
  EXPECT_EQ(c.window.height, 900);
  EXPECT_EQ(c.window.min_width, 1200);
  EXPECT_EQ(c.window.min_height, 760);
  EXPECT_EQ(c.csp.size(), 11u);
  // Stops the test here if there is no icon, since the next line dereferences it.
  ASSERT_TRUE(c.icon);
  EXPECT_EQ(c.icon->width, 32);
}

TEST(Startup, PluginsRegisterInOrderWithManagedState) {
  auto t = vantorell::testing::make_app();
  // Compares whole lists, so an extra plugin or a changed order fails too.
  EXPECT_EQ(t->app.plugins(), (std::vector<std::string>{"updater", "sql", "opener", "dialog"}));
  auto* auth = t->app.try_state<account::Auth>();
  ASSERT_NE(auth, nullptr);
  EXPECT_FALSE(auth->base_url.ends_with("/"));
  EXPECT_FALSE(auth->session.has_value());
}

#include "account/account_error.h"

// The dumped text is compared, so empty fields must be written out, not dropped.
TEST(AccountErrorForm, CodeThenMessageAndNothingElse) {
  const std::pair<account::AccountError, const char*> cases[] = {
      {{"offline", "could not reach the service"}, R"({"code":"offline","message":"could not reach the service"})"},
      {{"server", ""}, R"({"code":"server","message":""})"},
      {{"", "x"}, R"({"code":"","message":"x"})"},
  };
  for (const auto& [err, json] : cases) EXPECT_EQ(account::account_error_to_json(err).dump(), json);
}
