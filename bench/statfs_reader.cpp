// The least a report of the mount list can do, as a yardstick for fillmeter's scan: read
// the list line by line, ask statfs about each mount point, print its sizes. No escapes
// decoded, no filters, no sorting, no table.
#include <sys/statfs.h>

#include <cstdio>

int main() {
  FILE* f = std::fopen("/proc/self/mounts", "r");
  if (f == nullptr) {
    std::perror("/proc/self/mounts");
    return 1;
  }
  char line[8192];
  char device[4096];
  char dir[4096];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::sscanf(line, "%4095s %4095s", device, dir) != 2) continue;
    struct statfs st;
    if (statfs(dir, &st) != 0 || st.f_blocks == 0) continue;
    const unsigned long long bs = static_cast<unsigned long long>(st.f_bsize);
    std::printf("%s %s %llu %llu %llu\n", device, dir, st.f_blocks * bs,
                (st.f_blocks - st.f_bfree) * bs, st.f_bavail * bs);
  }
  std::fclose(f);
  return 0;
}
