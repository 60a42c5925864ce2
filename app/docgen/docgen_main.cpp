// Build-time tool: "man-check PAGE" checks the man page's option lists against the tables.
#include <cstdio>
#include <cstring>

#include "app/docgen/docgen.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "man-check") == 0) return check_man_page(argv[2]);
  std::fprintf(stderr, "usage: %s man-check PAGE\n", argv[0]);
  return 2;
}
