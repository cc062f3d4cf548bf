// vantorell-auth-service [--port N] [--db FILE] [--key KEY] [--google] [--until-stdin-closes]
// Prints "listening on http://127.0.0.1:<port>" once it serves; the codes of
// the e-mails it would send appear on standard error.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include <unistd.h>

#include "auth_service.h"

int main(int argc, char** argv) {
  vantorell::auth_service::Options o;
  bool until_stdin_closes = false;
  o.database = "auth-service.db";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << a << " needs a value" << std::endl;
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--port") o.port = std::atoi(next().c_str());
    else if (a == "--db") o.database = next();
    else if (a == "--key") o.api_key = next();
    else if (a == "--token-lifetime") o.token_lifetime = std::atol(next().c_str());
    else if (a == "--google") o.google = true;
    else if (a == "--until-stdin-closes") until_stdin_closes = true;
    else {
      std::cerr << "unknown argument: " << a << std::endl;
      return 2;
    }
  }
  if (o.api_key.empty()) {
    std::cerr << "--key is required: the publishable key the program sends" << std::endl;
    return 2;
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  try {
    vantorell::auth_service::Service service(o);
    service.start();
    std::cout << "listening on " << service.url() << std::endl;
    std::cerr << "[sign-in service] sign-up and password-reset codes are printed here" << std::endl;
    // A test runner that ends without stopping the service closes the pipe
    // it gave as standard input: the service must not outlive it.
    if (until_stdin_closes) {
      std::thread([] {
        char buf[256];
        while (::read(0, buf, sizeof buf) > 0) {
        }
        ::kill(::getpid(), SIGTERM);
      }).detach();
    }
    int sig = 0;
    sigwait(&set, &sig);
    service.stop();
  } catch (const std::exception& e) {
    std::cerr << "sign-in service: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
