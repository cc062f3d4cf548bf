/*
 * Chooses an endpoint's address, treating an empty variable as unset; the returned view borrows
 * the environment's or the caller's text.
 */
#include "shell/flavour.h"

#include <cstdlib>
#include <string>

namespace vantorell::shell {

std::string_view endpoint(std::string_view env_name, std::string_view built_in) {
  if (kFlavour.name == "test") {
    std::string name(env_name);
    if (const char* v = std::getenv(name.c_str()); v && *v) return v;
  }
  return built_in;
}

}  // namespace vantorell::shell
