// The display's event queue: stamping, order, what peeking and taking do, which event each
// mask selects, and that a key event's answer stays whatever becomes of the event.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "xwin32/core/core.h"

namespace {

XEvent event_of(int type) {
  XEvent e = {};
  e.type = type;
  return e;
}

// A display of the test's own with an empty queue, open while the fixture lives.
class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_.queue = &queue_;
    g_display = &display_;
  }
  void TearDown() override {
    XLock lock(g_mu);
    drop_queued_events();
    g_display = nullptr;
  }

  // Queues events of the types in order and returns their serials.
  std::vector<uint32_t> queue_types(const std::vector<int>& types) {
    std::vector<uint32_t> serials;
    for (int type : types) {
      EXPECT_TRUE(enqueue(event_of(type)));
      serials.push_back(g_serial);
    }
    return serials;
  }

  // The types left in the queue, oldest first.
  std::vector<int> types_left() const {
    std::vector<int> types;
    for (const XEvent& e : queue_) types.push_back(e.type);
    return types;
  }

  std::deque<XEvent> queue_;
  _XDisplay display_;
  XLock lock_{g_mu};
};

}  // namespace

TEST(Queue, NothingIsQueuedWithoutADisplay) {
  XLock lock(g_mu);
  ASSERT_EQ(g_display, nullptr);
  const uint32_t before = g_serial;
  XEvent e = event_of(Expose);
  EXPECT_FALSE(enqueue(e));
  EXPECT_EQ(g_serial, before + 1) << "the serial is used up all the same";
  EXPECT_EQ(queued_events(), 0);
  EXPECT_FALSE(peek_event(&e));
  EXPECT_FALSE(take_event(&e));
  EXPECT_FALSE(take_typed_event(Expose, &e));
  EXPECT_FALSE(take_masked_event(~0L, &e));
  drop_queued_events();
}

TEST_F(QueueTest, EventsAreStampedAndTakenOldestFirst) {
  XEvent sent = event_of(MotionNotify);
  sent.xany.send_event = True;
  sent.xmotion.x = 7;
  ASSERT_TRUE(enqueue(sent));
  const std::vector<uint32_t> serials = queue_types({Expose, KeyPress});
  EXPECT_EQ(queued_events(), 3);

  XEvent peeked = {}, taken = {};
  ASSERT_TRUE(peek_event(&peeked));
  ASSERT_TRUE(peek_event(nullptr));
  EXPECT_EQ(queued_events(), 3) << "peeking takes nothing";
  ASSERT_TRUE(take_event(&taken));
  EXPECT_EQ(taken.type, MotionNotify);
  EXPECT_EQ(taken.xmotion.x, 7);
  EXPECT_EQ(taken.xany.send_event, False) << "the layer's own events are never sent ones";
  EXPECT_EQ(taken.xany.display, &display_);
  EXPECT_EQ(taken.xany.serial, peeked.xany.serial) << "peek, then take: the same event";
  EXPECT_EQ(taken.xany.serial + 1, serials[0]) << "serials count up in queueing order";

  ASSERT_TRUE(take_event(nullptr)) << "taken without being copied out";
  ASSERT_TRUE(take_event(&taken));
  EXPECT_EQ(taken.xany.serial, serials[1]);
  EXPECT_FALSE(take_event(&taken));
  EXPECT_FALSE(peek_event(&peeked));
  EXPECT_EQ(queued_events(), 0);
}

TEST_F(QueueTest, TakingFromTheMiddleKeepsTheOrder) {
  const std::vector<uint32_t> serials =
      queue_types({MotionNotify, ClientMessage, KeyPress, KeyPress, Expose});
  XEvent e = {};
  ASSERT_TRUE(take_typed_event(ClientMessage, &e));
  EXPECT_EQ(e.xany.serial, serials[1]);
  EXPECT_FALSE(take_typed_event(ClientMessage, &e));
  ASSERT_TRUE(take_typed_event(KeyPress, &e));
  EXPECT_EQ(e.xany.serial, serials[2]) << "the oldest of its type";
  ASSERT_TRUE(take_masked_event(ExposureMask | KeyPressMask, &e));
  EXPECT_EQ(e.xany.serial, serials[3]) << "the oldest of the types the mask selects";
  EXPECT_EQ(types_left(), (std::vector<int>{MotionNotify, Expose}));
  ASSERT_TRUE(take_event(&e));
  EXPECT_EQ(e.xany.serial, serials[0]);
  ASSERT_TRUE(take_event(&e));
  EXPECT_EQ(e.xany.serial, serials[4]);
}

// Each mask bit selects its own event type and no other; ClientMessage has no bit, so
// XCheckMaskEvent never takes it.
TEST_F(QueueTest, EachMaskSelectsItsType) {
  const struct {
    long mask;
    int type;
  } kCases[] = {
      {KeyPressMask, KeyPress},
      {KeyReleaseMask, KeyRelease},
      {ButtonPressMask, ButtonPress},
      {ButtonReleaseMask, ButtonRelease},
      {ExposureMask, Expose},
      {PointerMotionMask, MotionNotify},
      {StructureNotifyMask, ConfigureNotify},
  };
  std::vector<int> types = {ClientMessage};
  for (const auto& c : kCases) types.push_back(c.type);
  queue_types(types);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(event_mask_of(c.type), c.mask);
    const int before = queued_events();
    XEvent e = {};
    ASSERT_TRUE(take_masked_event(c.mask, &e));
    EXPECT_EQ(e.type, c.type);
    EXPECT_EQ(queued_events(), before - 1) << "one event taken";
  }
  EXPECT_EQ(event_mask_of(ClientMessage), 0);
  XEvent e = {};
  EXPECT_FALSE(take_masked_event(~0L, &e));
  EXPECT_EQ(types_left(), (std::vector<int>{ClientMessage}));
}

// A key event keeps its answer while queued, once taken however many were taken since, and
// once dropped: the program may hold a copy of any of them.
TEST_F(QueueTest, KeyAnswersOutliveTheEventsInTheQueue) {
  auto queue_key = [&](int type, unsigned keycode) {
    XEvent e = event_of(type);
    e.xkey.keycode = keycode;
    EXPECT_TRUE(enqueue(e));
    e.xkey.serial = g_serial;
    const std::string text(1, char('a' + keycode - 'A'));
    store_key(e.xkey, KeySym(XK_a + keycode - 'A'), type == KeyPress ? &text : nullptr);
    return e;
  };
  const XEvent held = queue_key(KeyRelease, 'K');
  std::vector<XEvent> presses;
  for (unsigned i = 0; i < 600; i++) presses.push_back(queue_key(KeyPress, 'A' + i % 26));
  for (size_t i = 0; i < presses.size(); i++) ASSERT_TRUE(take_typed_event(KeyPress, nullptr));
  for (const XEvent& e : presses) {
    const KeyEntry* got = find_key(e.xkey);
    ASSERT_NE(got, nullptr) << e.xkey.serial;
    EXPECT_EQ(got->text, std::string(1, char('a' + e.xkey.keycode - 'A')));
  }
  ASSERT_NE(find_key(held.xkey), nullptr) << "still queued";
  EXPECT_EQ(find_key(held.xkey)->keysym, KeySym(XK_k));
  drop_queued_events();
  EXPECT_EQ(queued_events(), 0);
  ASSERT_NE(find_key(held.xkey), nullptr) << "dropped";
  EXPECT_EQ(find_key(held.xkey)->text, "") << "a release has no text";
}
