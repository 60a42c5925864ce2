// fillmeter's window: the form's controls, the result presentation and the event loop.
#pragma once

#include <string>

#include "app/report/report.h"
#include "toolkit/brisk.h"

// The chosen theme, or null; set from the common options when the window opens.
extern const BkTheme* g_theme;

// The form, built once by gui_assemble and kept until the process ends. The display, the
// window, the GC and the style registry are the toolkit's g_display, g_window, g_gc and
// g_styles.
extern GtkLabel* g_width_label;
extern GtkLabel* g_sort_label;
extern GtkLabel* g_all_label;
extern GtkEntry* g_width_entry;
extern GtkEntry* g_sort_entry;
extern GtkCheckButton* g_all_check;
extern GtkButton* g_list_button;
extern GtkButton* g_selftest_button;
extern GtkButton* g_mock_button;
extern GtkLabel* g_status_label;
extern GtkTextView* g_view;
extern GtkLabel* g_summary_label;
// The entry that receives key presses first; null until an entry is clicked.
extern GtkEntry* g_focused_entry;

// The text with every byte other than TAB, LF and printable ASCII replaced by '?'; same
// length.
std::string sanitize_display(const std::string& s);

// The text without blanks, tabs, CR and LF at either end.
std::string trim(const std::string& s);

// Echoes the result to the console as print_result does, loads its lines into the text view
// and sets the status label to status and the summary label to the result's telling line.
void show_result(const Result& result, const std::string& status);

// Runs mock_result and shows it as show_result does, with its summary line last on the
// console and in the summary label; the status label gets status unchanged.
void show_mock(const char* status);

// Repaints the whole window, then copies it into the back buffer when the render mode
// keeps one.
void draw_all();

// Runs the list command with the width, sort and check box of the form and shows it.
void run_gui_action();

// Opens the display and builds the window with its form, styles and actions, then draws
// it once; the registry must outlive the window. Returns 0, or 1 after "cannot open
// display" was printed. May end the process with code 2 when the CSV log is refused.
int gui_assemble(SStyle_Manager& styles);

// Offers one event to the controls in the window's fixed order and repaints when one took
// it. True when it was the window manager's close request: the display is closed then.
bool gui_dispatch(XEvent& event);

// How many times draw_all has repainted the window since the process started.
int& gui_redraw_count();
