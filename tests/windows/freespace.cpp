// Prints what GetDiskFreeSpaceExW answers for each path given: total and total free bytes.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i) {
    ULARGE_INTEGER avail, total, total_free;
    if (!GetDiskFreeSpaceExW(argv[i], &avail, &total, &total_free)) return 1;
    std::printf("%llu %llu\n", static_cast<unsigned long long>(total.QuadPart),
                static_cast<unsigned long long>(total_free.QuadPart));
  }
  return 0;
}
