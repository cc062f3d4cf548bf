#pragma once
// Account tests run against the local sign-in service on loopback, with the
// credential store in memory (shared by every application a test builds, so
// a new application is a restart that keeps the saved session).
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "auth_service.h"
#include "platform/secret_store.h"
#include "support/test_env.h"

namespace vantorell::testing {

inline constexpr const char* kTestAuthKey = "sb_publishable_testKeyForTheLocalService000001";

class AuthFixture {
 public:
  explicit AuthFixture(bool google = false);
  ~AuthFixture();
  auth_service::Service& service() { return *service_; }
  platform::MemorySecretStore& store() { return *store_; }
  // A fresh application (the same store): what a restart of the program is.
  std::unique_ptr<TestApp> app();
  // The latest code mailed to the address, waiting for it to arrive.
  std::string code_for(const std::string& email, const std::string& kind = "signup");
  // Signs up and verifies through the commands; replies the account JSON.
  Json sign_up(TestApp& t, const std::string& email, const std::string& password = "Sunrise42!");

 private:
  std::unique_ptr<auth_service::Service> service_;
  std::shared_ptr<platform::MemorySecretStore> store_;
  std::shared_ptr<platform::SecretStore> previous_;
  std::mutex mu_;
  std::condition_variable arrived_;
  std::vector<auth_service::Mail> mails_;
};

}  // namespace vantorell::testing
