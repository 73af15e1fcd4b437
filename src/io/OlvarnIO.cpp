/*
 * Keeps one image to work on and tracks who owns it. The image can be the component's own
 * container, an attached container, a wrapper around a framework bitmap, or a view's container.
 * fOwnBitmap holds the container only while fOVBitmapCreated is set; every attach call rebuilds
 * this pair and drops the view first. The shared steps find the image (EnsureImage,
 * PrepareBitmap), report progress and finish, refresh the view and reconcile unequal DPI. On a
 * worker thread with a windowed view, progress, finish and update are posted to the view's window
 * rather than run directly.
 */
#include "io/OlvarnIO.h"

#include "bitmap/Bitmap.h"
#include "bitmap/FrameworkBitmap.h"
#include "framework/LibraryVersion.h"
#include "framework/OVException.h"
#include "io/IOThread.h"
#include "platform/MessageQueue.h"
#include "settings/GlobalSettings.h"

#include <cmath>

namespace {
const char kNoBitmap[] = "Active layer does not contain bitmap";
}

// Starts on a container of its own; fOnIntProgress goes through DoIntProgress, so readers
// reporting progress also reach the suspension point.
TOlvarnIO::TOlvarnIO(TComponent* owner) : TComponent(owner) {
  fOwnBitmap = std::make_unique<TOVBitmap>();
  fOVBitmap = fOwnBitmap.get();
  fOVBitmapCreated = true;
  fParams = std::make_unique<TIOParams>(this);
  fOnIntProgress = [this](TObject* sender, int per) { DoIntProgress(sender, per); };
}

std::unique_ptr<TOlvarnIO> TOlvarnIO::CreateFromBitmap(TOVBitmap* bitmap) {
  auto io = std::make_unique<TOlvarnIO>(nullptr);
  io->SetAttachedOVBitmap(bitmap);
  return io;
}

// Workers use this component until they unregister, so they are waited for (not aborted) before
// anything they touch is torn down.
TOlvarnIO::~TOlvarnIO() {
  WaitThreads(false);
  // Ends an open modeless session while the component it reports to is still whole.
  fAcquisition.reset();
  DetachView();
}

// ---- attachment ----------------------------------------------------------------------------

void TOlvarnIO::DetachView() {
  // Removes the change handler and the free notification before forgetting the view, so the view
  // calls back into nothing.
  if (fOlvarnView == nullptr) return;
  if (fOlvarnViewBitmapChangeHandle != nullptr) fOlvarnView->RemoveBitmapChange(fOlvarnViewBitmapChangeHandle);
  fOlvarnViewBitmapChangeHandle = nullptr;
  if (TComponent* c = fOlvarnView->ViewComponent(); c != nullptr) RemoveFreeNotification(c);
  fOlvarnView = nullptr;
}

// Passing nullptr returns the component to a fresh container of its own.
void TOlvarnIO::SetAttachedOlvarn(IOVAttachedView* view) {
  DetachView();
  fBitmap = nullptr;
  if (view == nullptr) {
    fOwnBitmap = std::make_unique<TOVBitmap>();
    fOVBitmap = fOwnBitmap.get();
    fOVBitmapCreated = true;
    return;
  }
  // The view's container is borrowed, so any container of our own is freed first.
  fOwnBitmap.reset();
  fOVBitmapCreated = false;
  fOVBitmap = view->ViewBitmap();
  if (fOVBitmap == nullptr) {
    // A view without an image container of its own: work on a container of ours.
    fOwnBitmap = std::make_unique<TOVBitmap>();
    fOVBitmap = fOwnBitmap.get();
    fOVBitmapCreated = true;
  }
  fOlvarnView = view;
  if (TComponent* c = view->ViewComponent(); c != nullptr) FreeNotification(c);
  fOlvarnViewBitmapChangeHandle =
      view->RegisterBitmapChange([this](TOVChangeType change) { OnViewBitmapChange(change); });
}

void TOlvarnIO::OnViewBitmapChange(TOVChangeType change) {
  // The handle is cleared before DetachView so that no removal is attempted on a list the view is
  // already dropping.
  if (change == ovctDestroying) {
    fOlvarnViewBitmapChangeHandle = nullptr;  // the view is dropping its list
    DetachView();
    // Falls back to our own container if there is one, else to no image.
    fOVBitmap = fOwnBitmap ? fOwnBitmap.get() : nullptr;
  } else if (change == ovctGeneral && fOlvarnView != nullptr && !fOVBitmapCreated) {
    fOVBitmap = fOlvarnView->ViewBitmap();
  }
}

platform::HWND TOlvarnIO::WindowHandleIfCreated() const {
  if (fOlvarnView != nullptr)
    if (const auto* control = dynamic_cast<const IOVWindowedControl*>(fOlvarnView->ViewComponent()))
      return control->WindowHandleIfCreated();
  return OwnerWindowHandle(Owner());
}

void TOlvarnIO::SetAttachedBitmap(TBitmap* bitmap) {
  // Clearing while a view is attached is ignored, so the view stays attached.
  if (bitmap == nullptr && fOlvarnView != nullptr) return;
  DetachView();
  fBitmap = bitmap;
  fOwnBitmap = std::make_unique<TOVBitmap>();
  fOVBitmap = fOwnBitmap.get();
  fOVBitmapCreated = true;
  if (bitmap == nullptr) return;
  // Device-dependent bitmaps become 24-bit before they are wrapped.
  if (bitmap->PixelFormat() == pfDevice) bitmap->SetPixelFormat(pf24bit);
  fOwnBitmap->EncapsulateTBitmap(bitmap, true);
}

TBitmap* TOlvarnIO::Bitmap() const {
  if (fOVBitmap != nullptr && fOVBitmap->Location() == ovTBitmap) return fOVBitmap->FrameworkBitmap();
  return fBitmap;
}

void TOlvarnIO::SetAttachedOVBitmap(TOVBitmap* bitmap) {
  if (bitmap == nullptr && fOlvarnView != nullptr) return;
  DetachView();
  fBitmap = nullptr;
  fOwnBitmap.reset();
  fOVBitmapCreated = false;
  fOVBitmap = bitmap;
}

void TOlvarnIO::SetOVBitmap(TOVBitmap* bitmap) {
  // Without this check, passing our own container would free it in the reset and leave fOVBitmap
  // dangling.
  if (bitmap == fOVBitmap) return;
  fOwnBitmap.reset();
  fOVBitmapCreated = false;
  fOVBitmap = bitmap;
}

void TOlvarnIO::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // The view is going away, so its change list is not touched; only a borrowed container is
  // dropped with it.
  if (operation == TOperation::opRemove && fOlvarnView != nullptr && component == fOlvarnView->ViewComponent()) {
    fOlvarnViewBitmapChangeHandle = nullptr;  // the view is going; its list with it
    fOlvarnView = nullptr;
    if (!fOVBitmapCreated) fOVBitmap = nullptr;
  }
}

// ---- properties ----------------------------------------------------------------------------

TIOParams& TOlvarnIO::Params() {
  // The container's own parameters win when it has them enabled and they are TIOParams; otherwise
  // the component's set is used.
  if (fOVBitmap != nullptr && fOVBitmap->ParamsEnabled())
    if (auto* own = dynamic_cast<TIOParams*>(fOVBitmap->Params()); own != nullptr) return *own;
  return *fParams;
}

bool TOlvarnIO::NativePixelFormat() { return Params().NativePixelFormat; }
void TOlvarnIO::SetNativePixelFormat(bool value) { Params().NativePixelFormat = value; }

void TOlvarnIO::SetAborting(bool value) {
  fAborting.store(value);
  // Forwards the flag so an open acquisition session stops too.
  if (fAcquisition) fAcquisition->SetAborting(value);
}

TColor TOlvarnIO::Background() { return fOlvarnView != nullptr ? fOlvarnView->Background() : fBackground; }

// With a view the value goes to the view, and only when fChangeBackground is set and the view is
// not multi-image; otherwise it is dropped.
void TOlvarnIO::SetBackground(TColor value) {
  if (fOlvarnView == nullptr) fBackground = value;
  else if (fChangeBackground && !fOlvarnView->IsMultiImageView()) fOlvarnView->SetBackground(value);
}

std::string TOlvarnIO::OlvarnVersion() const { return kOlvarnVersionText; }

// ---- the steps every operation shares --------------------------------------------------------

TProgressRec TOlvarnIO::MakeProgress() {
  TProgressRec progress;
  progress.fOnProgress = fOnIntProgress;
  progress.Sender = this;
  // A pointer, so readers see an abort set while they run.
  progress.Aborting = &fAborting;
  return progress;
}

void TOlvarnIO::EnsureImage() {
  if (fOlvarnView != nullptr) {
    if (!fOlvarnView->SelectLayerWithBitmap()) throw EOVException(kNoBitmap);
    // Re-reads the container because selecting a layer may change it; our own container is kept.
    if (!fOVBitmapCreated) fOVBitmap = fOlvarnView->ViewBitmap();
  } else if (fOVBitmap == nullptr) {
    throw EOVException(kNoBitmap);
  }
}

bool TOlvarnIO::PrepareBitmap(TOVPixelFormatSet allowedFormats) {
  EnsureImage();
  if (fOVBitmap == nullptr) return false;
  // Refreshes the wrapper from the attached framework bitmap before the format check.
  if (fBitmap != nullptr) fOVBitmap->UpdateFromTBitmap();  // its size or format may have changed
  return fOVBitmap->CheckFormat(allowedFormats, true);
}

void TOlvarnIO::DoFinishWork() {
  // Reports 100 percent before the finish handler runs.
  if (fOnIntProgress) fOnIntProgress(this, 100);
  if (!OnFinishWork) return;
  // A worker posts OVM_FINISHWORK to the view's window instead of calling the handler; if no
  // handle can be had, the handler does not fire.
  if (fOlvarnView != nullptr && fOlvarnView->HasParentWindow() && IsWorkerThread()) {
    if (platform::HWND window = fOlvarnView->EnsureWindowHandle(); window != 0)
      platform::PostMessage(window, OVM_FINISHWORK, 0, 0);
    return;
  }
  OnFinishWork(this);
}

void TOlvarnIO::DoIntProgress(TObject* Sender, int per) {
  // Comes before the handler check, so suspension works even with no OnProgress set.
  TOVIOThread::SuspensionPoint();
  if (!OnProgress) return;
  if (fOlvarnView != nullptr && fOlvarnView->HasParentWindow() && IsWorkerThread()) {
    if (platform::HWND window = fOlvarnView->EnsureWindowHandle(); window != 0)
      platform::PostMessage(window, OVM_PROGRESS, static_cast<platform::WPARAM>(per), 0);
    return;
  }
  OnProgress(Sender, per);
}

void TOlvarnIO::Update() {
  // Alpha is flattened onto white so the framework bitmap receives an opaque image.
  if (fBitmap != nullptr && fOVBitmap != nullptr) fOVBitmap->RemoveAlphaChannel(false, clWhite);
  // A framework bitmap keeps no modified flag of its own here; its owner reads it as it is.
  if (fOlvarnView == nullptr) return;
  // Only the owning thread updates the view directly; a worker posts OVM_UPDATE, and ImageChange
  // runs either way.
  if (!IsWorkerThread()) {
    fOlvarnView->UpdateFromIO();
  } else if (fOlvarnView->HasParentWindow()) {
    if (platform::HWND window = fOlvarnView->EnsureWindowHandle(); window != 0)
      platform::PostMessage(window, OVM_UPDATE, 0, 0);
  }
  fOlvarnView->ImageChange();
}

void TOlvarnIO::FixDefaultDPI() {
  TIOParams& params = Params();
  // Values below 2 count as unset and take the global default.
  if (params.DpiX() < 2) params.SetDpiX(OVGlobalSettings().DefaultDPIX());
  if (params.DpiY() < 2) params.SetDpiY(OVGlobalSettings().DefaultDPIY());
}

void TOlvarnIO::AdjustDPI() {
  if (!PrepareBitmap()) return;
  TIOParams& params = Params();
  const int dpiX = params.DpiX(), dpiY = params.DpiY();
  // Nothing is done when the two resolutions already match, either one is unset, or there is no
  // image.
  if (dpiX == dpiY || dpiX < 1 || dpiY < 1 || fOVBitmap->IsEmpty() || params.Width < 1 || params.Height < 1) return;
  // The shorter side takes the other axis's resolution; truncation, not rounding.
  if (params.Height < params.Width) {
    params.Height = static_cast<int>(std::trunc(static_cast<double>(params.Height) / dpiY * dpiX));
    params.SetDpiY(dpiX);
  } else {
    params.Width = static_cast<int>(std::trunc(static_cast<double>(params.Width) / dpiX * dpiY));
    params.SetDpiX(dpiY);
  }
  if (fFilteredAdjustDPI) {
    // The filtered resample runs on 24-bit RGB, so other formats are converted first.
    if (fOVBitmap->PixelFormat() != ov24RGB) fOVBitmap->SetPixelFormat(ov24RGB);
    fOVBitmap->Resample(params.Width, params.Height, OVGlobalSettings().DefaultResampleFilter());
  } else {
    fOVBitmap->Resample(params.Width, params.Height, rfNone);
  }
}

bool TOlvarnIO::DoAcquireBitmap(TOVBitmap* bitmap, int dpiX, int dpiY) {
  // Stays false when no OnAcquireBitmap handler is set.
  bool handled = false;
  DoAcquireBitmap(bitmap, dpiX, dpiY, handled);
  return handled;
}

void TOlvarnIO::DoAcquireBitmap(TOVBitmap* ABitmap, int DpiX, int DpiY, bool& Handled) {
  if (OnAcquireBitmap) OnAcquireBitmap(this, ABitmap, DpiX, DpiY, Handled);
}
