// The texts made from the option tables at build time, and the man page's check.
#pragma once

#include <string>

// Checks the option lists of the man page at path; 0 when they agree with the tables,
// 1 (each difference on standard error) when not, 2 when the page cannot be read.
int check_man_page(const char* path);

// The completion scripts for bash, zsh and fish.
std::string bash_completion();
std::string zsh_completion();
std::string fish_completion();
