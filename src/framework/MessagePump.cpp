#include "framework/MessagePump.h"

#include "platform/MessageQueue.h"

#include <utility>

namespace {

std::function<void()>& ToolkitProcessor() {
  static std::function<void()> processor;
  return processor;
}

}  // namespace

TDrainResult DrainPostedMessages(TQuitHandling quitHandling) {
  TDrainResult result;
  platform::MSG msg;
  while (platform::PeekMessage(msg, 0, platform::PM_REMOVE)) {
    if (msg.message == platform::WM_QUIT) {
      result.quit = true;
      result.exitCode = static_cast<int>(msg.wParam);
      if (quitHandling == TQuitHandling::Repost) platform::PostQuitMessage(result.exitCode);
      break;
    }
    platform::TranslateMessage(msg);
    platform::DispatchMessage(msg);
    ++result.dispatched;
  }
  return result;
}

void ProcessMessages() {
  // This drains the queue itself: the toolkit must not take a message (or a quit meant for
  // the outer loop) meanwhile.
  platform::PlatformLoopScope drainingHere;
  if (const auto& processor = ToolkitProcessor()) processor();
  DrainPostedMessages(TQuitHandling::Repost);
}

void SetToolkitEventProcessor(std::function<void()> processor) { ToolkitProcessor() = std::move(processor); }
