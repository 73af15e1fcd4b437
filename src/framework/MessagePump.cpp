#include "framework/MessagePump.h"

#include "platform/MessageQueue.h"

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
