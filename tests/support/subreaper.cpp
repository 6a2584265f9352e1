// Runs a program as its child and reaps at once every process orphaned below it, as an init
// does. The tests' Slurm node daemon runs under it: where the system's init is slow to reap, a
// job step's task that outlives its parent stays a zombie, and the step waits for it.
// Usage: subreaper PROGRAM [ARGUMENT...]. SIGTERM and SIGINT are passed on to the program; it ends
// with the program's exit status.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

volatile sig_atomic_t program = 0;

void PassOn(int number) {
  if (program > 0) ::kill(program, number);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: subreaper PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    std::perror("subreaper: prctl");
    return 1;
  }
  struct sigaction action {};
  action.sa_handler = PassOn;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  const pid_t self = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) {
    std::perror("subreaper: fork");
    return 1;
  }
  if (child == 0) {
    // The program goes with this process, however it ends.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != self) _exit(1);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    ::execv(argv[1], argv + 1);
    std::perror("subreaper: exec");
    _exit(127);
  }
  program = child;
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(-1, &status, 0);
    if (ended < 0 && errno == EINTR) continue;
    if (ended < 0) return 1;
    if (ended == child) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
}
