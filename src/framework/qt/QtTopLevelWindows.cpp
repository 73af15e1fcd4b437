#include "framework/qt/QtTopLevelWindows.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <unordered_map>
#include <utility>

namespace {

struct Registration {
  platform::HWND handle = 0;
  QPointer<QWidget> widget;
};

// GUI thread only, like the widgets themselves.
QtTopLevelWindows* g_installed = nullptr;
std::unordered_map<const QWidget*, Registration> g_byWidget;
bool g_syncing = false;  // a change we make to a widget is not mirrored back

bool IsTaskWindow(const QWidget* widget) {
  if (widget == nullptr || !widget->isWindow()) return false;
  // Popups, tool tips, splash screens and the like are not windows a user switches between.
  const Qt::WindowType type = widget->windowType();
  return type == Qt::Window || type == Qt::Dialog;
}

class SyncGuard {
 public:
  SyncGuard() : previous_(g_syncing) { g_syncing = true; }
  ~SyncGuard() { g_syncing = previous_; }
  SyncGuard(const SyncGuard&) = delete;
  SyncGuard& operator=(const SyncGuard&) = delete;

 private:
  bool previous_;
};

platform::HWND Register(QWidget* widget, platform::WindowProc proc) {
  const auto found = g_byWidget.find(widget);
  if (found != g_byWidget.end()) return found->second.handle;

  QPointer<QWidget> guarded(widget);
  platform::WindowParams params;
  params.className = widget->metaObject()->className();
  params.title = widget->windowTitle().toStdString();
  params.visible = widget->isVisible();
  params.topLevel = true;
  params.proc = std::move(proc);
  // A change that started in Qt (g_syncing) is already on the widget.
  params.hooks.onEnable = [guarded](bool enabled) {
    if (!guarded || g_syncing) return;
    SyncGuard guard;
    guarded->setEnabled(enabled);
  };
  params.hooks.onActivate = [guarded] {
    if (!guarded || g_syncing) return;
    SyncGuard guard;
    // A modal window open over this one (a message box) stays on top and keeps the input:
    // raising the window it blocks would hide the box and swallow every later click.
    QWidget* modal = QApplication::activeModalWidget();
    QWidget* target = modal != nullptr && modal != guarded.data() && !modal->isAncestorOf(guarded) ? modal : guarded.data();
    target->raise();
    target->activateWindow();
  };
  params.hooks.onFocus = [guarded] {
    if (!guarded || g_syncing) return;
    SyncGuard guard;
    guarded->setFocus();
  };
  const platform::HWND handle = platform::CreateWindow(params);
  if (handle == 0) return 0;
  if (!widget->isEnabled()) platform::EnableWindow(handle, false);
  g_byWidget[widget] = Registration{handle, guarded};
  QObject::connect(widget, &QObject::destroyed, g_installed, [widget] {
    const auto it = g_byWidget.find(widget);
    if (it == g_byWidget.end()) return;
    const platform::HWND gone = it->second.handle;
    g_byWidget.erase(it);
    platform::DestroyWindow(gone);
  });
  return handle;
}

}  // namespace

QtTopLevelWindows::QtTopLevelWindows() {
  g_installed = this;
  QCoreApplication::instance()->installEventFilter(this);
  // Windows already shown before the bridge came up.
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (IsTaskWindow(widget) && widget->isVisible()) Register(widget, {});
}

QtTopLevelWindows::~QtTopLevelWindows() {
  if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeEventFilter(this);
  // Taken out of the table first: a window procedure answering WM_DESTROY may free its widget,
  // whose destroyed() handler would otherwise erase from the table being walked here.
  const auto registered = std::exchange(g_byWidget, {});
  for (const auto& [widget, registration] : registered) platform::DestroyWindow(registration.handle);
  g_installed = nullptr;
}

bool QtTopLevelWindows::eventFilter(QObject* watched, QEvent* event) {
  if (!watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  switch (event->type()) {
    case QEvent::Show:
      if (IsTaskWindow(widget)) platform::ShowWindow(Register(widget, {}), true);
      break;
    case QEvent::Hide: {
      const auto it = g_byWidget.find(widget);
      if (it != g_byWidget.end()) platform::ShowWindow(it->second.handle, false);
      break;
    }
    case QEvent::EnabledChange: {
      // Enabled or disabled by Qt code: the platform's view of the window follows, so a
      // later DisableTaskWindows sees the true state.
      const auto it = g_byWidget.find(widget);
      if (it != g_byWidget.end() && !g_syncing && platform::IsWindowEnabled(it->second.handle) != widget->isEnabled()) {
        SyncGuard guard;
        platform::EnableWindow(it->second.handle, widget->isEnabled());
      }
      break;
    }
    case QEvent::WindowTitleChange: {
      const auto it = g_byWidget.find(widget);
      if (it != g_byWidget.end()) platform::SetWindowText(it->second.handle, widget->windowTitle().toStdString());
      break;
    }
    case QEvent::WindowActivate: {
      const auto it = g_byWidget.find(widget);
      if (it != g_byWidget.end() && !g_syncing) {
        SyncGuard guard;
        platform::SetActiveWindow(it->second.handle);
      }
      break;
    }
    default:
      break;
  }
  return false;
}

platform::HWND PlatformHandleOf(QWidget* widget, platform::WindowProc proc) {
  if (g_installed == nullptr || !IsTaskWindow(widget)) return 0;
  return Register(widget, std::move(proc));
}

platform::HWND ExistingPlatformHandleOf(const QWidget* widget) {
  const auto found = g_byWidget.find(widget);
  return found != g_byWidget.end() ? found->second.handle : 0;
}

QWidget* MessageBoxOwner() {
  if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr) return modal;
  if (QWidget* active = QApplication::activeWindow(); active != nullptr) return active;
  // No window is active (a display without a window manager never activates one): the box
  // belongs to the window the platform takes as active, else to the first visible window.
  if (QWidget* platformActive = WidgetOfPlatformHandle(platform::GetActiveWindow());
      platformActive != nullptr && platformActive->isVisible())
    return platformActive;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (IsTaskWindow(widget) && widget->isVisible()) return widget;
  return nullptr;
}

QWidget* WidgetOfPlatformHandle(platform::HWND handle) {
  if (handle == 0) return nullptr;
  for (const auto& [widget, registration] : g_byWidget)
    if (registration.handle == handle) return registration.widget.data();
  return nullptr;
}
