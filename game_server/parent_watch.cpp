#include "game_server/parent_watch.hpp"

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "game_server/paths.hpp"

namespace game_server {

bool follow_parent() {
  const char* text = std::getenv(paths::kParentPidEnv);
  if (text == nullptr || *text == '\0') return true;
  char* end = nullptr;
  const long parent = std::strtol(text, &end, 10);
  if (*end != '\0' || parent <= 1) return true;  // not a client's id: nothing to follow
  // SIGTERM: the server's own orderly shutdown, as the client's stop sends.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  return ::getppid() == static_cast<pid_t>(parent);
}

}  // namespace game_server
