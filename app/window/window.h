// The window's entry, as the program's entry sees it: it includes no X header, so that the
// console program can name it without the window's libraries.
#pragma once

// The window front end; returns the process exit code.
int gui_main();

// Opens the window for a process whose common options are parsed: runs gui_main here or,
// where the console program is kept free of the window's libraries, starts the window
// program in this process's place with the same arguments. Returns the exit code.
int open_window(int argc, char** argv);
