// The local sign-in service under guessing: how long a good sign-in takes
// while forty wrong ones for forty addresses are in flight (first guesses at
// those addresses, and guesses at addresses that have failed before), and how long a
// sign-in for an address without an account takes, each as a ratio to a
// baseline measured in the same run (a good sign-in alone, a wrong password).
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "auth_service.h"

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace auth = vantorell::auth_service;

constexpr const char* kKey = "sb_publishable_benchKeyForTheLocalService0000001";
constexpr int kRounds = 5;

int post(const std::string& url, const std::string& path, const Json& body) {
  httplib::Client c(url);
  c.set_read_timeout(3600, 0);
  auto r = c.Post(path, {{"apikey", kKey}}, body.dump(), "application/json");
  return r ? r->status : 0;
}

double seconds_of(const std::function<void()>& step) {
  const auto start = Clock::now();
  step();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  auth::Options o;
  o.database = ":memory:";
  o.api_key = kKey;
  std::mutex mu;
  std::string code;
  auth::Service service(o);
  service.on_mail([&](const auth::Mail& m) {
    std::lock_guard lock(mu);
    code = m.code;
  });
  service.start();
  const std::string url = service.url();
  const Json owner = {{"email", "owner@example.com"}, {"password", "Sunrise42!"}};
  post(url, "/auth/v1/signup", owner);
  post(url, "/auth/v1/verify", {{"type", "email"}, {"email", "owner@example.com"}, {"token", code}});
  auto good = [&] { post(url, "/auth/v1/token?grant_type=password", owner); };

  std::vector<double> alone, among_first, among_again, wrong, unknown;
  for (int round = 0; round < kRounds; ++round) {
    alone.push_back(seconds_of(good));
    const int queued = service.password_hashings() + 40;
    std::vector<std::thread> guessers;
    for (int i = 0; i < 40; ++i)
      guessers.emplace_back([&, i] {
        post(url, "/auth/v1/token?grant_type=password",
             {{"email", "guess" + std::to_string(i) + "@example.com"}, {"password", "Wrong-guess1"}});
      });
    // Once every guess has reached the hashing threads.
    while (service.password_hashings() < queued) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    (round == 0 ? among_first : among_again).push_back(seconds_of(good));
    for (auto& t : guessers) t.join();
    wrong.push_back(seconds_of([&] { post(url, "/auth/v1/token?grant_type=password", {{"email", "owner@example.com"}, {"password", "Wrong-guess1"}}); }));
    unknown.push_back(seconds_of([&] {
      post(url, "/auth/v1/token?grant_type=password", {{"email", "nobody" + std::to_string(round) + "@example.com"}, {"password", "Wrong-guess1"}});
    }));
  }
  std::printf("good sign-in alone: %.3f s (median of %d)\n", median(alone), kRounds);
  std::printf("good sign-in with 40 first guesses in flight: %.2f x alone\n", among_first[0] / median(alone));
  std::printf("good sign-in with 40 guesses at addresses that failed before: %.2f x alone\n", median(among_again) / median(alone));
  std::printf("address without an account: %.2f x a wrong password (%.3f s)\n", median(unknown) / median(wrong), median(wrong));
  service.stop();
  return 0;
}
