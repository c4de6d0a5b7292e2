/* Preloaded into a program by the relaunch test: the program's own _exit waits until the test
 * opens the gate (creates the file VARNEK_E2E_EXIT_GATE names), so the process being replaced
 * is still there while its successor starts: the worst case of a relaunch. What the program
 * starts runs without it. */
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

static char gate[4096];

__attribute__((constructor)) static void take_gate(void) {
  const char* path = getenv("VARNEK_E2E_EXIT_GATE");
  if (path && strlen(path) < sizeof gate) strcpy(gate, path);
  unsetenv("VARNEK_E2E_EXIT_GATE");
  unsetenv("LD_PRELOAD");
}

void _exit(int status) {
  /* Two minutes at most: a test that fails never leaves a process behind for good. */
  for (int tick = 0; gate[0] && tick < 1200 && access(gate, F_OK) != 0; ++tick) usleep(100000);
  syscall(SYS_exit_group, status);
  for (;;) {
  }
}
