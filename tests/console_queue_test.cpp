// A console's queued events, as a read of the console sees them: only characters end its wait,
// and in line input only a line's end. Events that never give one are dropped from the front.
#include <gtest/gtest.h>

#include <vector>

#include "input/handle_reader_win32.h"

namespace zenkar {
namespace {

INPUT_RECORD Key(bool down, wchar_t c) {
  INPUT_RECORD e = {};
  e.EventType = KEY_EVENT;
  e.Event.KeyEvent.bKeyDown = down;
  e.Event.KeyEvent.wRepeatCount = 1;
  e.Event.KeyEvent.uChar.UnicodeChar = c;
  return e;
}

INPUT_RECORD Other(WORD type) {
  INPUT_RECORD e = {};
  e.EventType = type;
  return e;
}

TEST(ConsoleQueueTest, OnlyCharactersEndTheWait) {
  const INPUT_RECORD mouse = Other(MOUSE_EVENT), focus = Other(FOCUS_EVENT),
                     resize = Other(WINDOW_BUFFER_SIZE_EVENT);
  const INPUT_RECORD a_down = Key(true, L'a'), a_up = Key(false, L'a'), shift = Key(true, 0),
                     enter = Key(true, L'\r'), enter_up = Key(false, L'\r');
  const struct {
    const char* name;
    bool line_input;
    std::vector<INPUT_RECORD> events;
    DWORD drop;
    bool ready;
  } cases[] = {
      {"nothing queued", false, {}, 0, false},
      {"a key after other events", false, {mouse, focus, a_up, a_down}, 3, true},
      {"no character at all", false, {mouse, shift, a_up, resize}, 4, false},
      {"a key first", false, {a_down, mouse}, 0, true},
      {"a line not ended", true, {a_down, a_down, mouse}, 0, false},
      {"a line ended", true, {mouse, a_up, a_down, mouse, enter}, 2, true},
      {"an Enter released only", true, {focus, enter_up}, 2, false},
      {"a key without a character edits the line", true, {shift, mouse, enter}, 0, true},
      {"only other events", true, {mouse, resize, a_up}, 3, false},
  };
  for (const auto& c : cases) {
    const ConsoleQueue queue =
        ReadConsoleQueue(c.events.data(), static_cast<DWORD>(c.events.size()), c.line_input);
    EXPECT_EQ(queue.drop, c.drop) << c.name;
    EXPECT_EQ(queue.ready, c.ready) << c.name;
  }
}

}  // namespace
}  // namespace zenkar
