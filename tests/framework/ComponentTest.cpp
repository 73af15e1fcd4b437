/*
 * Tests TComponent ownership and notifications with LoggedComponent, which appends "free <name>"
 * to a log shared by the test when destroyed and records each Notification as "insert <name>" or
 * "remove <name>". The tests cover the order in which owned components are freed and components
 * freed before their owner. They also cover moving a component between owners with
 * InsertComponent, free-notification links that clear plain pointers and end when either side
 * dies, and Application() as the owner of top-level components.
 */
#include "framework/Component.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Records its own destruction into a shared log, and every notification it receives.
class LoggedComponent : public TComponent {
 public:
  // The log is held by reference, so it must outlive every component that writes to it.
  LoggedComponent(TComponent* owner, std::string name, std::vector<std::string>& log) : TComponent(owner), log_(log) {
    SetName(std::move(name));
  }
  // Logging in the destructor body makes the log show the order in which the destructors run.
  ~LoggedComponent() override { log_.push_back("free " + Name()); }

  TComponent* watched = nullptr;  // a plain pointer kept valid by free notification
  std::vector<std::string> notifications;

 protected:
  // Besides recording, a remove of the watched component clears watched, which is how the
  // free-notification test sees its pointer reset.
  void Notification(TComponent* component, TOperation operation) override {
    notifications.push_back(std::string(operation == TOperation::opInsert ? "insert " : "remove ") + component->Name());
    if (operation == TOperation::opRemove && component == watched) watched = nullptr;
  }

 private:
  std::vector<std::string>& log_;
};

TEST(TComponent, OwnerFreesItsComponentsLastFirst) {
  std::vector<std::string> log;
  {
    // form sits on the stack; panel, button and view are heap-allocated and are freed only through
    // their owners.
    LoggedComponent form(nullptr, "form", log);
    auto* panel = new LoggedComponent(&form, "panel", log);
    new LoggedComponent(panel, "button", log);
    new LoggedComponent(&form, "view", log);
    EXPECT_EQ(form.ComponentCount(), 2);
    EXPECT_EQ(panel->ComponentCount(), 1);
    EXPECT_EQ(panel->Owner(), &form);
    EXPECT_EQ(form.Components(0), panel);
    // Indices outside 0..ComponentCount()-1 give nullptr rather than failing.
    EXPECT_EQ(form.Components(2), nullptr);
    EXPECT_EQ(form.Components(-1), nullptr);
  }
  // form's own destructor body logs first, then its components go last-inserted first: view before
  // panel, and panel logs before it frees its own button.
  EXPECT_EQ(log, (std::vector<std::string>{"free form", "free view", "free panel", "free button"}));
}

TEST(TComponent, ComponentFreedEarlyLeavesItsOwner) {
  // An owned component held by a unique_ptr and freed before its owner must not be freed twice.
  std::vector<std::string> log;
  LoggedComponent owner(nullptr, "owner", log);
  // held is both owned by the unique_ptr and listed by owner; the reset below must take it out of
  // owner's list.
  auto held = std::make_unique<LoggedComponent>(&owner, "held", log);
  new LoggedComponent(&owner, "other", log);
  ASSERT_EQ(owner.ComponentCount(), 2);
  held.reset();
  EXPECT_EQ(owner.ComponentCount(), 1);
  EXPECT_EQ(owner.Components(0)->Name(), "other");
  // Freeing an owned component sends its owner a remove notification.
  EXPECT_EQ(owner.notifications.back(), "remove held");
  owner.DestroyComponents();
  EXPECT_EQ(owner.ComponentCount(), 0);
  // Only "other" is freed by DestroyComponents; held was logged once, and owner's own destructor
  // has not yet run here.
  EXPECT_EQ(log, (std::vector<std::string>{"free held", "free other"}));
}

TEST(TComponent, InsertComponentMovesBetweenOwners) {
  std::vector<std::string> log;
  LoggedComponent first(nullptr, "first", log);
  LoggedComponent second(nullptr, "second", log);
  auto* child = new LoggedComponent(&first, "child", log);
  // InsertComponent takes the child from its first owner, giving a remove there and an insert at
  // the new owner.
  second.InsertComponent(child);
  EXPECT_EQ(first.ComponentCount(), 0);
  EXPECT_EQ(second.ComponentCount(), 1);
  EXPECT_EQ(child->Owner(), &second);
  EXPECT_EQ(first.notifications.back(), "remove child");
  EXPECT_EQ(second.notifications.back(), "insert child");
}

TEST(TComponent, FreeNotificationClearsPlainPointers) {
  std::vector<std::string> log;
  LoggedComponent viewer(nullptr, "viewer", log);
  auto io = std::make_unique<LoggedComponent>(nullptr, "io", log);
  viewer.watched = io.get();
  // FreeNotification links components without ownership: io has no owner, yet viewer hears of its
  // freeing.
  viewer.FreeNotification(io.get());
  io.reset();
  EXPECT_EQ(viewer.watched, nullptr);
  EXPECT_EQ(viewer.notifications, (std::vector<std::string>{"remove io"}));
}

TEST(TComponent, FreeNotificationLinkDiesWithEitherSide) {
  // The watcher goes first: the watched one must not call it afterwards.
  std::vector<std::string> log;
  auto watched = std::make_unique<LoggedComponent>(nullptr, "watched", log);
  {
    // watcher is destroyed at the end of this block while watched lives on.
    LoggedComponent watcher(nullptr, "watcher", log);
    watcher.watched = watched.get();
    watcher.FreeNotification(watched.get());
  }
  watched.reset();  // would touch the freed watcher if the link had survived (sanitizers)
  EXPECT_EQ(log, (std::vector<std::string>{"free watcher", "free watched"}));

  // Removed links are not called at all.
  LoggedComponent a(nullptr, "a", log);
  auto b = std::make_unique<LoggedComponent>(nullptr, "b", log);
  a.FreeNotification(b.get());
  // RemoveFreeNotification undoes the link, so freeing b afterwards sends a nothing.
  a.RemoveFreeNotification(b.get());
  b.reset();
  EXPECT_TRUE(a.notifications.empty());
}

TEST(TComponent, ApplicationOwnsTopLevelComponents) {
  std::vector<std::string> log;
  // Application() is a process-wide owner, so the test empties it with DestroyComponents, leaving
  // a count of 0 as before.
  new LoggedComponent(&Application(), "form", log);
  EXPECT_EQ(Application().ComponentCount(), 1);
  Application().DestroyComponents();
  EXPECT_EQ(Application().ComponentCount(), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"free form"}));
}

}  // namespace
