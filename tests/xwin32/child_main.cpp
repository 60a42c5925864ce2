// A child process for the registry tests: "exit N" ends at once with code N, "sleep" waits
// a minute (it is meant to be terminated before then).
#include <windows.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc >= 3 && strcmp(argv[1], "exit") == 0) return atoi(argv[2]);
  if (argc >= 2 && strcmp(argv[1], "sleep") == 0) Sleep(60000);
  return 0;
}
