// The window front end's sampler thread, its CSV log and its orderly ends.
// Part of the toolkit's public face: toolkit/brisk.h includes this.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "toolkit/brisk.h"

// Set to 1 by the SIGINT and SIGTERM handlers; the sampler thread ends the process when it
// sees it. Written inside a signal handler, so it must be lock-free.
extern std::atomic<int> g_bk_stop;
static_assert(std::atomic<int>::is_always_lock_free, "g_bk_stop is written by signal handlers");

// The wake pipe: read end, write end; -1 when not available. A byte written to it ends the
// sampler's current wait early.
extern int g_bk_wait[2];

// Program name and column names of the window front end's CSV log; the program fills this
// in before bk_start_common.
struct BkLogIdentity {
  std::string app;
  std::vector<std::string> columns;
};

// The process-wide log identity.
BkLogIdentity& bk_log_identity();

// When --logging or --screenshot was given: creates the wake pipe, opens the CSV log,
// installs the SIGINT and SIGTERM handlers and starts the sampler thread. Call after the
// main window exists and before it is mapped. A log that cannot be opened prints
// "error: ..." and exits with code 2.
void bk_start_common(Display* display, Window window);

// The sampler thread's body: "sample" rows every interval, the screenshot two seconds after
// the start, and the end of the process after the screenshot or a signal. Returns only after
// bk_stop_common asked it to stop.
void bk_common_thread(Display* display, Window window);

// Asks the sampler thread to stop and waits until it has let go of the log and the display;
// nothing when no thread runs. If the thread is already ending the process (signal or
// screenshot), this waits for that end. Call before closing the display; it also runs as an
// exit handler, before the log's last row is written.
void bk_stop_common();

// The values of one sample: sectors read and sectors written, summed over every line of
// /proc/diskstats, as decimal strings; "0", "0" when the file cannot be read.
std::vector<std::string> bk_log_values();

// bk_log_values over any file in the /proc/diskstats format.
std::vector<std::string> bk_diskstats_totals(const char* path);

// Writes the "shutdown" row and closes g_logger, under g_log_mu; a second call writes
// nothing.
void bk_close_logger();

// The two signal handlers: set g_bk_stop and write one byte to the wake pipe.
void bk_on_sigterm(int signo);
void bk_on_sigint(int signo);

// What every request to end does: sets g_bk_stop and wakes the sampler, which ends the
// process with the log's last row. Safe inside a signal handler.
void bk_request_stop();

// ---- The wake pipe's platform piece (wake_pipe.cpp) ----

// Creates an anonymous pipe in fds (read end, write end); false when the platform refuses.
bool bk_wake_pipe_create(int fds[2]);
// Writes one byte of value 1 to fd without blocking; safe inside a signal handler.
void bk_wake_pipe_signal(int fd);
// Waits until fd is readable or timeout_ms passed; true when readable.
bool bk_wake_pipe_wait(int fd, int timeout_ms);
// Called by the signal handlers: notes the thread a handler runs on where the system starts
// one for it (a console's Ctrl+C on Windows); nothing where a handler borrows a thread.
void bk_signal_thread_note();
// Before the process ends on a signal: waits, at most a second, for the noted handler's
// thread to finish. A process that ends while the system's handler thread is still on its
// way out can be killed instead of ending with its code (Wine's server does so).
void bk_signal_thread_join();
// Where the console has ends of its own (Windows: its window closed, the user logging off,
// the system shutting down, Ctrl+Break), makes them end the process as an interrupt does;
// nothing elsewhere. Called after the signal handlers are installed, so that it is asked
// before the C runtime's handler, which turns Ctrl+C into SIGINT.
void bk_console_events_take();
// The console event handler as the system calls it, on a thread of its own: false for an
// event it leaves to the next handler (Ctrl+C, to the C runtime's SIGINT). Ctrl+Break ends
// as an interrupt does. After a close, a logoff or a shutdown the system ends the process
// as soon as the handler returns, so for those it asks for the end and never returns: the
// sampler ends the process with the last row and code 0.
bool bk_on_console_event(unsigned long event);
