// Build-time tool over the option tables: "man-check PAGE" checks the man page's option
// lists; "bash FILE", "zsh FILE" and "fish FILE" write that shell's completions.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/docgen/docgen.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "man-check") == 0) return check_man_page(argv[2]);
  std::string text;
  if (argc == 3 && std::strcmp(argv[1], "bash") == 0) text = bash_completion();
  if (argc == 3 && std::strcmp(argv[1], "zsh") == 0) text = zsh_completion();
  if (argc == 3 && std::strcmp(argv[1], "fish") == 0) text = fish_completion();
  if (text.empty()) {
    std::fprintf(stderr, "usage: %s man-check PAGE | bash FILE | zsh FILE | fish FILE\n", argv[0]);
    return 2;
  }
  FILE* f = std::fopen(argv[2], "w");
  if (f == nullptr || std::fputs(text.c_str(), f) < 0 || std::fclose(f) != 0) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
    return 1;
  }
  return 0;
}
