// What the input/output component needs of the view it is attached to. The view stands above
// io, so it implements this narrow interface and io never includes the view.
#pragma once

#include "bitmap/Pixels.h"
#include "framework/Object.h"
#include "platform/MessageQueue.h"

#include <cstdint>
#include <functional>

class TComponent;
class TOVBitmap;

// Kinds of change the view announces to those registered for its bitmap changes.
enum TOVChangeType : std::uint8_t { ovctGeneral, ovctDestroying, ovctResize, ovctPaint };
using TOVBitmapChangeCallback = std::function<void(TOVChangeType change)>;
using TOVBitmapChangeHandle = void*;

// Window messages a worker posts to the view (WM_USER + 7000, + 7003, + 7004).
inline constexpr platform::UINT OVM_UPDATE = platform::WM_USER + 7000;
inline constexpr platform::UINT OVM_PROGRESS = platform::WM_USER + 7003;
inline constexpr platform::UINT OVM_FINISHWORK = platform::WM_USER + 7004;
static_assert(OVM_UPDATE == 8024 && OVM_PROGRESS == 8027 && OVM_FINISHWORK == 8028);

// Library dialogs that the component's work shows and announces to its view first.
enum TOVDialogKind : std::uint8_t { ovfAcquireSource };

class IOVAttachedView {
 public:
  virtual ~IOVAttachedView() = default;

  virtual TComponent* ViewComponent() = 0;  // for free notification
  // The view's image container (nullptr when it offers none).
  virtual TOVBitmap* ViewBitmap() = 0;
  // A layered view whose current layer holds no image switches to layer 0; returns whether
  // an image container is there now.
  virtual bool SelectLayerWithBitmap() = 0;
  virtual bool HasParentWindow() = 0;
  // The view's platform window, created first when missing (through the main thread when
  // called from a worker). 0 when it cannot be had.
  virtual platform::HWND EnsureWindowHandle() = 0;
  // Update with the reason "input/output", then ImageChange(0).
  virtual void UpdateFromIO() = 0;
  virtual void ImageChange() = 0;
  virtual TColor Background() = 0;
  virtual void SetBackground(TColor color) = 0;
  virtual bool IsMultiImageView() = 0;
  // Clears the modified flag of a single-layer view.
  virtual void ClearModified() = 0;
  virtual TOVBitmapChangeHandle RegisterBitmapChange(TOVBitmapChangeCallback callback) = 0;
  virtual void RemoveBitmapChange(TOVBitmapChangeHandle handle) = 0;
  // A library dialog is about to be shown: the view fires its OnShowDialog, so the application
  // may adjust the dialog. Views without such an event ignore it.
  virtual void ShowingDialog(TOVDialogKind kind, TObject* dialog) {
    (void)kind;
    (void)dialog;
  }
};
