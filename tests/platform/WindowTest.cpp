/*
 * Checks the window calls. Each listed call returns its failure value on a destroyed or
 * never-issued handle, leaving activation, focus and the queue alone. A window keeps its creation
 * parameters. EnableWindow reports the old disabled state and notifies only on change.
 * DisableTaskWindows returns only the windows it disabled, and EnableTaskWindows restores them.
 * Activation and focus tell the windows in a fixed order, and DestroyWindow takes children after
 * their parent, exactly once.
 */
#include "platform/Window.h"

#include "platform/MessageQueue.h"
#include "platform/ScopedWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace platform;
using platform_test::ScopedWindow;
using platform_test::WithProc;

namespace {

// A handle that was valid once and one that never was.
struct BadHandles {
  HWND destroyed = 0;
  HWND madeUp = 0;
  BadHandles() {
    destroyed = CreateWindow({});
    DestroyWindow(destroyed);
    // HWND is arithmetic here; the offset only has to land on a value no live window holds.
    madeUp = destroyed + 1000;
  }
};

struct FailureCase {
  std::string call;
  // Returns true when the call gave its failure value.
  std::function<bool(HWND)> returnsFailureValue;
};

}  // namespace

TEST(Window, EveryCallOnAnUnknownOrDestroyedHandleReturnsItsFailureValue) {
  const BadHandles bad;
  const std::vector<FailureCase> cases = {
      {"IsWindow", [](HWND h) { return !IsWindow(h); }},
      {"DestroyWindow", [](HWND h) { return !DestroyWindow(h); }},
      {"EnableWindow", [](HWND h) { return !EnableWindow(h, false); }},
      {"IsWindowEnabled", [](HWND h) { return !IsWindowEnabled(h); }},
      {"IsWindowVisible", [](HWND h) { return !IsWindowVisible(h); }},
      {"ShowWindow", [](HWND h) { return !ShowWindow(h, true); }},
      {"SetActiveWindow", [](HWND h) { return SetActiveWindow(h) == 0; }},
      {"SetFocus", [](HWND h) { return SetFocus(h) == 0; }},
      {"GetParent", [](HWND h) { return GetParent(h) == 0; }},
      {"GetWindowText", [](HWND h) { return GetWindowText(h).empty(); }},
      {"SetWindowText", [](HWND h) { return !SetWindowText(h, "x"); }},
      {"GetClassName", [](HWND h) { return GetClassName(h).empty(); }},
      {"SetWindowHooks", [](HWND h) { return !SetWindowHooks(h, {}); }},
      {"GetWindowThreadId", [](HWND h) { return GetWindowThreadId(h) == 0; }},
      {"PostMessage", [](HWND h) { return !PostMessage(h, WM_USER, 0, 0); }},
      {"SendMessage", [](HWND h) { return SendMessage(h, WM_USER, 0, 0) == 0; }},
      {"DispatchMessage",
       [](HWND h) {
         return DispatchMessage(MSG{h, WM_USER, 0, 0, 0}) == 0;
       }},
      {"GetMessage with it as filter",
       [](HWND h) {
         // Seeded with hwnd 1 and WM_USER so that the check proves a failing GetMessage overwrote
         // msg with WM_NULL.
         MSG msg{1, WM_USER, 0, 0, 0};
         return !GetMessage(msg, h) && msg.message == WM_NULL;
       }},
      {"PeekMessage with it as filter",
       [](HWND h) {
         MSG msg;
         return !PeekMessage(msg, h, PM_REMOVE);
       }},
      {"CreateWindow with it as parent", [](HWND h) { return CreateWindow(WithProc({}, false, h)) == 0; }},
  };
  // A live window holds activation and focus; calls on bad handles must leave both alone.
  ScopedWindow live(WindowParams{"LIVE", "Live", 0, true, true, {}, {}});
  // The live window becomes active and focused first, so a bad call that changed either would show
  // at the end.
  SetActiveWindow(live);
  SetFocus(live);
  for (const FailureCase& c : cases) {
    EXPECT_TRUE(c.returnsFailureValue(bad.destroyed)) << c.call << " on a destroyed handle";
    EXPECT_TRUE(c.returnsFailureValue(bad.madeUp)) << c.call << " on a made-up handle";
  }
  EXPECT_EQ(GetActiveWindow(), live.get());
  EXPECT_EQ(GetFocus(), live.get());
  MSG msg;
  // Several cases try to post; none of them may leave a message behind.
  EXPECT_FALSE(PeekMessage(msg, 0, PM_REMOVE)) << "a failed post must queue nothing";
}

TEST(Window, CreatedWindowKeepsItsParameters) {
  ScopedWindow parent(WindowParams{"FORM", "Main", 0, true, true, {}, {}});
  ScopedWindow child(WindowParams{"BUTTON", "OK", parent, false, false, {}, {}});
  EXPECT_EQ(GetClassName(child), "BUTTON");
  EXPECT_EQ(GetWindowText(child), "OK");
  EXPECT_EQ(GetParent(child), parent.get());
  EXPECT_EQ(GetParent(parent), 0u);
  EXPECT_TRUE(IsWindowVisible(parent));
  EXPECT_FALSE(IsWindowVisible(child));
  EXPECT_TRUE(IsWindowEnabled(child));
  EXPECT_EQ(GetWindowThreadId(child), GetCurrentThreadId());
  // ShowWindow returns the previous visibility: the child was created hidden, so false.
  EXPECT_FALSE(ShowWindow(child, true));  // was hidden
  EXPECT_TRUE(ShowWindow(child, false));  // was visible
  EXPECT_TRUE(SetWindowText(child, "Cancel"));
  EXPECT_EQ(GetWindowText(child), "Cancel");
}

TEST(Window, EnableWindowReportsThePreviousDisabledStateAndTellsTheWindowOnChange) {
  std::vector<bool> hookCalls;
  std::vector<WPARAM> enableMessages;
  WindowParams params = WithProc([&](HWND, UINT m, WPARAM w, LPARAM) {
    if (m == WM_ENABLE) enableMessages.push_back(w);
    return LRESULT{0};
  });
  params.hooks.onEnable = [&](bool enabled) { hookCalls.push_back(enabled); };
  ScopedWindow window(params);

  struct Step {
    bool enable;
    bool expectedWasDisabled;
  };
  // Trace: disabling an enabled window returns false; disabling again returns true; enabling
  // returns true; enabling again returns false. Only the first and third steps change state.
  const Step steps[] = {{false, false}, {false, true}, {true, true}, {true, false}};
  for (const Step& step : steps) {
    EXPECT_EQ(EnableWindow(window, step.enable), step.expectedWasDisabled);
    EXPECT_EQ(IsWindowEnabled(window), step.enable);
  }
  EXPECT_EQ(hookCalls, (std::vector<bool>{false, true}));  // only real changes
  // WM_ENABLE's wParam follows the same two changes: 0 on disable, 1 on enable.
  EXPECT_EQ(enableMessages, (std::vector<WPARAM>{0, 1}));
}

TEST(Window, DisablingTaskWindowsAndEnablingTheListRestoresEachWindowsState) {
  std::vector<std::pair<HWND, bool>> hookLog;
  // The hook reads the handle through a pointer because it is known only after creation; the
  // handles are filled in before any hook matters.
  auto logged = [&](HWND* self) {
    WindowParams params;
    params.hooks.onEnable = [&hookLog, self](bool e) { hookLog.emplace_back(*self, e); };
    return params;
  };
  HWND keepHandle = 0, plainHandle = 0, disabledHandle = 0;
  ScopedWindow keep(logged(&keepHandle));
  ScopedWindow plain(logged(&plainHandle));
  ScopedWindow alreadyDisabled(logged(&disabledHandle));
  ScopedWindow child(WithProc({}, false, plain));
  ScopedWindow goneBeforeRestore;
  keepHandle = keep;
  plainHandle = plain;
  disabledHandle = alreadyDisabled;
  EnableWindow(alreadyDisabled, false);
  // Drops the log entry from disabling alreadyDisabled, so only DisableTaskWindows' effects are
  // checked.
  hookLog.clear();

  WindowList disabled = DisableTaskWindows(keep);
  // The order of the returned list is not fixed, so both lists are sorted before comparison.
  std::sort(disabled.begin(), disabled.end());
  // keep is excluded by argument, alreadyDisabled because it was already disabled, and child
  // because it is not top-level.
  WindowList expected{plain, goneBeforeRestore};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(disabled, expected);
  EXPECT_TRUE(IsWindowEnabled(keep));
  EXPECT_FALSE(IsWindowEnabled(plain));
  EXPECT_TRUE(IsWindowEnabled(child));  // not a top-level window
  EXPECT_EQ(hookLog, (std::vector<std::pair<HWND, bool>>{{plain, false}}));

  DestroyWindow(goneBeforeRestore);
  // The list still holds the destroyed window; restoring must skip it and enable the rest.
  EnableTaskWindows(disabled);
  EXPECT_TRUE(IsWindowEnabled(keep));
  EXPECT_TRUE(IsWindowEnabled(plain));
  // It was not on the list, so it stays disabled.
  EXPECT_FALSE(IsWindowEnabled(alreadyDisabled));
  EXPECT_FALSE(IsWindow(goneBeforeRestore));
  EXPECT_EQ(hookLog.back(), std::make_pair(plain.get(), true));
}

TEST(Window, ActivationAndFocusTellBothWindows) {
  std::vector<std::string> log;
  auto params = [&](const std::string& name) {
    WindowParams p = WithProc([&log, name](HWND, UINT m, WPARAM w, LPARAM) {
      if (m == WM_ACTIVATE) log.push_back(name + (w ? " active" : " inactive"));
      if (m == WM_SETFOCUS) log.push_back(name + " focus");
      return LRESULT{0};
    });
    p.hooks.onActivate = [&log, name] { log.push_back(name + " hook activate"); };
    p.hooks.onFocus = [&log, name] { log.push_back(name + " hook focus"); };
    return p;
  };
  ScopedWindow a(params("a"));
  ScopedWindow b(params("b"));
  // With no window active, clearing activation returns 0 and sends no messages.
  EXPECT_EQ(SetActiveWindow(0), 0u);  // no window: nobody is told anything
  SetActiveWindow(a);
  EXPECT_EQ(SetActiveWindow(b), a.get());
  EXPECT_EQ(GetActiveWindow(), b.get());
  EXPECT_EQ(SetFocus(a), 0u);
  EXPECT_EQ(SetFocus(0), a.get());
  EXPECT_EQ(GetFocus(), 0u);
  // Activating b deactivates a first; SetFocus(a) leaves b active; SetFocus(0) returns a but logs
  // nothing for a.
  EXPECT_EQ(log, (std::vector<std::string>{"a hook activate", "a active", "a inactive", "b hook activate", "b active",
                                           "a hook focus", "a focus"}));
  DestroyWindow(b);
  // Destroying the active window clears activation.
  EXPECT_EQ(GetActiveWindow(), 0u);  // a destroyed window is not active any more
}

TEST(Window, DestroyWindowTakesChildrenAlongParentsFirstAndOnlyOnce) {
  std::vector<std::string> destroyed;
  HWND parentHandle = 0;
  bool nestedDestroyResult = true;
  auto recorder = [&](const std::string& name) {
    return [&, name](HWND h, UINT m, WPARAM, LPARAM) {
      if (m == WM_DESTROY) {
        destroyed.push_back(name);
        EXPECT_TRUE(IsWindow(h));  // still a window while it tidies up
        // A procedure that destroys itself again must not get a second WM_DESTROY.
        if (h == parentHandle) nestedDestroyResult = DestroyWindow(h);
      }
      return LRESULT{0};
    };
  };
  const HWND parent = CreateWindow(WithProc(recorder("parent")));
  // Set before the destroy, since the parent's procedure compares against it during WM_DESTROY.
  parentHandle = parent;
  const HWND child = CreateWindow(WithProc(recorder("child"), false, parent));
  const HWND grandchild = CreateWindow(WithProc(recorder("grandchild"), false, child));
  ScopedWindow unrelated(WithProc(recorder("unrelated")));

  ASSERT_TRUE(DestroyWindow(parent));
  // The nested DestroyWindow on a window already being destroyed returned false and sent no second
  // WM_DESTROY.
  EXPECT_FALSE(nestedDestroyResult);
  // Parents are told before their children: parent, child, grandchild, each once.
  EXPECT_EQ(destroyed, (std::vector<std::string>{"parent", "child", "grandchild"}));
  for (HWND h : {parent, child, grandchild}) EXPECT_FALSE(IsWindow(h));
  EXPECT_TRUE(IsWindow(unrelated));
  // A second destroy of the same handle fails.
  EXPECT_FALSE(DestroyWindow(parent));
}
