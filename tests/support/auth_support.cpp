/*
 * Gives a test a running sign-in service with an in-memory database, points the program at it
 * through environment variables and swaps in an in-memory secret store. The service's mail
 * callback fills a list that code_for() waits on, which lets sign_up() complete verification by
 * itself. The destructor puts the previous store back and stops the service.
 */
#include "support/auth_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace vantorell::testing {

AuthFixture::AuthFixture(bool google) {
  test_env();
  auth_service::Options o;
  o.database = ":memory:";
  o.api_key = kTestAuthKey;
  o.google = google;
  service_ = std::make_unique<auth_service::Service>(o);
  service_->on_mail([this](const auth_service::Mail& m) {
    std::lock_guard lock(mu_);
    mails_.push_back(m);
    arrived_.notify_all();
  });
  service_->start();
  setenv("VANTORELL_AUTH_URL", service_->url().c_str(), 1);
  setenv("VANTORELL_AUTH_KEY", kTestAuthKey, 1);
  store_ = std::make_shared<platform::MemorySecretStore>();
  previous_ = platform::replace_secret_store(store_);
}

AuthFixture::~AuthFixture() {
  platform::replace_secret_store(previous_);
  service_->stop();
}

std::unique_ptr<TestApp> AuthFixture::app() { return make_app(); }

std::string AuthFixture::code_for(const std::string& email, const std::string& kind) {
  std::unique_lock lock(mu_);
  std::string code;
  // The condition is checked before sleeping, so mail that has already arrived is found at once.
  // The search runs newest first, so a resent code wins over the earlier one. After ten seconds
  // without a match the result is an empty string.
  arrived_.wait_for(lock, std::chrono::seconds(10), [&] {
    for (auto it = mails_.rbegin(); it != mails_.rend(); ++it)
      if (it->to == email && it->kind == kind) return (code = it->code), true;
    return false;
  });
  return code;
}

Json AuthFixture::sign_up(TestApp& t, const std::string& email, const std::string& password) {
  auto up = call(t, "auth_sign_up",
                 {{"fullName", "Test Trader"}, {"email", email}, {"password", password}, {"acceptTerms", true}, {"language", "en"}});
  EXPECT_TRUE(up.ok()) << up.value.dump();
  auto verified = call(t, "auth_verify_email", {{"email", email}, {"code", code_for(email)}});
  EXPECT_TRUE(verified.ok()) << verified.value.dump();
  return verified.value;
}

}  // namespace vantorell::testing
