#include "framework/qt/QtEventBridge.h"

#include "framework/MessagePump.h"
#include "framework/qt/QtDisplayMetrics.h"
#include "framework/qt/QtTopLevelWindows.h"
#include "platform/MessageQueue.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <stdexcept>

namespace {

// While a platform loop owns the queue, Qt's loop looks again this often; once the loop has
// ended, whatever it left behind is dispatched from Qt's loop within this time.
constexpr int kDeferredDrainMs = 15;

// The GUI thread has one queue and therefore one set of hooks: a second bridge would
// silently take them from the first.
std::atomic<bool> g_bridgeInstalled{false};

}  // namespace

class QtEventBridge::Impl {
 public:
  Impl() {
    if (QCoreApplication::instance() == nullptr) throw std::logic_error("QtEventBridge needs a QApplication");
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
      throw std::logic_error("QtEventBridge must be installed on the GUI thread");
    if (g_bridgeInstalled.exchange(true)) throw std::logic_error("QtEventBridge is already installed");
    // The dispatcher of the GUI thread, taken here: another thread asking for "the current
    // dispatcher" in the wake hook would get its own.
    dispatcher_ = QAbstractEventDispatcher::instance(QThread::currentThread());

    retry_.setSingleShot(true);
    retry_.setInterval(kDeferredDrainMs);
    QObject::connect(&retry_, &QTimer::timeout, &receiver_, [this] { Drain(); });

    FeedDisplayMetricsToPlatform();
    windows_ = std::make_unique<QtTopLevelWindows>();

    platform::QueueHooks hooks;
    hooks.wait = [] {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      // processEvents outside exec() never runs deferred deletes; a modal platform loop can
      // last long enough for that to matter.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    hooks.wake = [this] { Wake(); };
    platform::SetQueueHooks(std::move(hooks));
    SetToolkitEventProcessor([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
    // Messages posted before the bridge existed have had no wake-up yet.
    ScheduleDrain();
  }

  ~Impl() {
    // Clearing the hooks waits for a wake in progress on another thread, so none runs after.
    platform::ClearQueueHooks();
    SetToolkitEventProcessor(nullptr);
    windows_.reset();
    g_bridgeInstalled.store(false);
  }

 private:
  // Any thread.
  void Wake() {
    ScheduleDrain();
    if (dispatcher_ != nullptr) dispatcher_->wakeUp();
  }

  void ScheduleDrain() {
    // One queued drain at a time is enough: it takes everything present when it runs.
    if (drainQueued_.exchange(true)) return;
    QMetaObject::invokeMethod(
        &receiver_, [this] { Drain(); }, Qt::QueuedConnection);
  }

  // GUI thread, from Qt's loop.
  void Drain() {
    drainQueued_.store(false);
    if (platform::IsPlatformLoopRunning()) {
      // The platform loop takes them; look again after it may have ended.
      if (!retry_.isActive()) retry_.start();
      return;
    }
    const TDrainResult result = DrainPostedMessages(TQuitHandling::Consume);
    // A quit reaching Qt's own loop ends the application, as it would end the program's
    // message loop.
    if (result.quit) QCoreApplication::exit(result.exitCode);
  }

  QAbstractEventDispatcher* dispatcher_ = nullptr;
  QObject receiver_;  // queued drains run on it; destroyed (with any still queued) first
  QTimer retry_;
  std::atomic<bool> drainQueued_{false};
  std::unique_ptr<QtTopLevelWindows> windows_;
};

QtEventBridge::QtEventBridge() : impl_(std::make_unique<Impl>()) {}

QtEventBridge::~QtEventBridge() = default;
