// The event queue of the display: events stamped and queued, looked at and taken oldest
// first, and the queue emptied. The display record, its lock and the serial of its events
// are defined here, as the queue is what they serve first. The Win32 back end waits for
// events (event.cpp); everything here is done under the lock by the caller.
#include "xwin32/core/core.h"

_XDisplay* xwin32::g_display = nullptr;
uint32_t g_serial = 0;
std::recursive_mutex g_mu;
void (*g_event_queued)() = nullptr;

namespace {

// The mask bit that selects an event type in XCheckMaskEvent: {type, mask}.
const struct {
  int type;
  long mask;
} kTypeMasks[] = {
    {KeyPress, KeyPressMask},
    {KeyRelease, KeyReleaseMask},
    {ButtonPress, ButtonPressMask},
    {ButtonRelease, ButtonReleaseMask},
    {MotionNotify, PointerMotionMask},
    {Expose, ExposureMask},
    {ConfigureNotify, StructureNotifyMask},
};

// Removes the oldest queued event that matches and copies it out (when event is not null);
// the rest keep their order.
template <typename Match>
bool take_first(XEvent* event, Match match) {
  if (!g_display) return false;
  auto& q = *g_display->queue;
  for (auto it = q.begin(); it != q.end(); ++it) {
    if (!match(*it)) continue;
    if (event) *event = *it;
    q.erase(it);
    return true;
  }
  return false;
}

}  // namespace

bool enqueue(XEvent event) {
  event.xany.serial = ++g_serial;
  event.xany.send_event = False;
  event.xany.display = g_display;
  if (!g_display) return false;
  g_display->queue->push_back(event);
  if (g_event_queued) g_event_queued();
  return true;
}

void drop_queued_events() {
  if (!g_display) return;
  g_display->queue->clear();
}

int queued_events() { return g_display ? int(g_display->queue->size()) : 0; }

bool peek_event(XEvent* event) {
  if (!g_display || g_display->queue->empty()) return false;
  if (event) *event = g_display->queue->front();
  return true;
}

bool take_event(XEvent* event) {
  return take_first(event, [](const XEvent&) { return true; });
}

bool take_typed_event(int type, XEvent* event) {
  return take_first(event, [type](const XEvent& e) { return e.type == type; });
}

bool take_masked_event(long mask, XEvent* event) {
  return take_first(event, [mask](const XEvent& e) { return (event_mask_of(e.type) & mask) != 0; });
}

long event_mask_of(int type) {
  for (const auto& row : kTypeMasks)
    if (row.type == type) return row.mask;
  return 0;
}
