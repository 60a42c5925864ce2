// The event queue of the display: events stamped and queued, and the queue emptied. The
// display record, its lock and the serial of its events are defined here, as the queue is
// what they serve first.
#include "xwin32/core.h"

_XDisplay* xwin32::g_display = nullptr;
uint32_t g_serial = 0;
std::recursive_mutex g_mu;

bool enqueue(XEvent event) {
  event.xany.serial = ++g_serial;
  event.xany.send_event = False;
  event.xany.display = g_display;
  if (!g_display) return false;
  g_display->queue->push_back(event);
  return true;
}

void drop_queued_events() {
  if (!g_display) return;
  for (const XEvent& e : *g_display->queue) retire_event(e);
  g_display->queue->clear();
}
