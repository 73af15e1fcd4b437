// TOlvarnIO: the component through which every image enters or leaves the library. It works
// on one image (its own, an attached container, or an attached view's), carries the image's
// parameters, reports progress and finish, and can run loads on worker threads.
#pragma once

#include "bitmap/PixelFormat.h"
#include "framework/Component.h"
#include "framework/WindowedControl.h"
#include "io/AcquisitionPart.h"
#include "io/AttachedView.h"
#include "io/FileFormatIds.h"
#include "io/IOThread.h"
#include "io/IOParams.h"
#include "io/ProgressRec.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class TStream;
class TOVBitmap;
class TBitmap;
class TOVIOThread;

using TOVAcquireBitmapEvent =
    std::function<void(TComponent* Sender, TOVBitmap* ABitmap, int DpiX, int DpiY, bool& Handled)>;

class TOlvarnIO : public TComponent, public IOVWindowedControl {
 public:
  explicit TOlvarnIO(TComponent* owner = nullptr);
  // Creates without owner and attaches the image (not owned).
  static std::unique_ptr<TOlvarnIO> CreateFromBitmap(TOVBitmap* bitmap);
  ~TOlvarnIO() override;

  // --- attachment ---
  IOVAttachedView* AttachedOlvarn() const { return fOlvarnView; }
  void SetAttachedOlvarn(IOVAttachedView* view);
  TOVBitmap* AttachedOVBitmap() const { return fOVBitmapCreated ? nullptr : fOVBitmap; }
  void SetAttachedOVBitmap(TOVBitmap* bitmap);
  // A framework bitmap: the component wraps it in a container of its own and works on that.
  TBitmap* AttachedBitmap() const { return fBitmap; }
  void SetAttachedBitmap(TBitmap* bitmap);
  // The framework bitmap behind the image when it lives in one, else the attached one.
  TBitmap* Bitmap() const;
  TOVBitmap* OVBitmap() const { return fOVBitmap; }
  void SetOVBitmap(TOVBitmap* bitmap);

  // The parent window for the dialogs and device sessions of the component's work: its view's
  // window when the view is a windowed control, else the nearest one up its owner chain.
  platform::HWND WindowHandleIfCreated() const override;

  // --- properties ---
  TIOParams& Params();
  bool NativePixelFormat();
  void SetNativePixelFormat(bool value);
  bool Aborting() const { return fAborting.load(); }
  virtual void SetAborting(bool value);
  bool AsyncMode() const { return fAsyncMode; }
  void SetAsyncMode(bool value) { fAsyncMode = value; }
  int ThreadsCount();
  int AsyncRunning() { return ThreadsCount(); }
  TColor Background();
  void SetBackground(TColor value);
  bool ChangeBackground() const { return fChangeBackground; }
  void SetChangeBackground(bool value) { fChangeBackground = value; }
  bool AutoAdjustDPI() const { return fAutoAdjustDPI; }
  void SetAutoAdjustDPI(bool value) { fAutoAdjustDPI = value; }
  bool FilteredAdjustDPI() const { return fFilteredAdjustDPI; }
  void SetFilteredAdjustDPI(bool value) { fFilteredAdjustDPI = value; }
  std::string OlvarnVersion() const;
  // Routes JPEG and PNG loads through the platform's imaging codecs where a platform has
  // them; this one has none, so loads take the library's own readers either way.
  bool WicFastLoading() const { return fWicFastLoading; }
  void SetWicFastLoading(bool value) { fWicFastLoading = value; }
  TOVDitherMethod DefaultDitherMethod() const { return fDefaultDitherMethod; }
  void SetDefaultDitherMethod(TOVDitherMethod value) { fDefaultDitherMethod = value; }

  TOVProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;
  TOVAcquireBitmapEvent OnAcquireBitmap;
  TNotifyEvent OnAcquireClose;
  // What readers and writers report to; initially DoIntProgress.
  TOVProgressEvent fOnIntProgress;

  // --- the steps every operation shares ---
  bool PrepareBitmap(TOVPixelFormatSet allowedFormats = {});
  virtual void DoFinishWork();
  virtual void DoIntProgress(TObject* Sender, int per);
  void Update();
  void FixDefaultDPI();
  void AdjustDPI();
  void AssignParams(TIOParams& source) { fParams->Assign(source); }
  void AssignParams(TOlvarnIO& source) { fParams->Assign(source.Params()); }
  // Fires OnAcquireBitmap; the first form returns the handler's Handled answer.
  bool DoAcquireBitmap(TOVBitmap* bitmap, int dpiX, int dpiY);
  virtual void DoAcquireBitmap(TOVBitmap* ABitmap, int DpiX, int DpiY, bool& Handled);

  // --- acquisition: the commands run on the part the acquisition layer installs; without one
  // there is nothing to acquire from (Acquire finishes and returns false) ---
  void SetAcquisitionPart(std::unique_ptr<IOVAcquisitionPart> part);
  IOVAcquisitionPart* AcquisitionPart() const { return fAcquisition.get(); }
  bool Acquire(bool bResetParams);
  bool SelectAcquireSource(TOVAcquireApis Apis);
  bool SetAcquireSource(TOVAcquireApi Api, const Variant& Location);
  TOVAcquireSource SelectedAcquireSource();
  bool TwainAcquireOpen();
  bool AcquireOpen() { return TwainAcquireOpen(); }
  void TwainAcquireClose();
  void AcquireClose() { TwainAcquireClose(); }
  TOVAcquireParams* AcquireParams() const { return fAcquisition ? fAcquisition->AcquireParams() : nullptr; }
  TOVTwainParams* TwainParams() const { return fAcquisition ? fAcquisition->TwainParams() : nullptr; }
  TOVDcimAcquire* DCIMParams() const { return fAcquisition ? fAcquisition->DCIMParams() : nullptr; }
  TOVWia* WIAParams() const { return fAcquisition ? fAcquisition->WIAParams() : nullptr; }

  // --- loading ---
  virtual bool LoadFromFile(const std::string& FileName, int FileFormat);
  bool LoadFromFile(const std::string& FileName, bool bCheckUnknown);
  bool LoadFromFileFormat(const std::string& FileName, int FileFormat);
  bool LoadFromFileAuto(const std::string& FileName);
  bool LoadFromStreamFormat(TStream& Stream, int FileFormat);
  bool LoadFromFileBMP(const std::string& FileName) { return LoadFileWithReader(FileName, ovft::BMP); }
  bool LoadFromStreamBMP(TStream& Stream) { return LoadStreamWithReader(Stream, 5); }
  bool LoadFromFilePNG(const std::string& FileName) { return LoadFileWithReader(FileName, ovft::PNG); }
  bool LoadFromStreamPNG(TStream& Stream) { return LoadStreamWithReader(Stream, 8); }
  bool LoadFromFileJpeg(const std::string& FileName) { return LoadFileWithReader(FileName, ovft::JPEG); }
  bool LoadFromStreamJpeg(TStream& Stream) { return LoadStreamWithReader(Stream, 3); }
  bool LoadFromFileTIFF(const std::string& FileName) { return LoadFileWithReader(FileName, ovft::TIFF); }
  bool LoadFromStreamTIFF(TStream& Stream) { return LoadStreamWithReader(Stream, 1); }

  // --- saving ---
  virtual void SaveToFile(const std::string& FileName, int ImageFormat = 0);
  void SaveToFilePNG(const std::string& FileName);
  void SaveToStreamPNG(TStream& Stream);
  // Why the last save to a file left the target as it was (a write, flush or rename the
  // system refused, an encoder error, or an abort); empty after a save that replaced it.
  const std::string& SaveFailureReason() const { return fSaveFailureReason; }

  // --- worker threads ---
  void WaitThreads(bool Aborts);
  void SuspendThreads();
  void ResumeThreads();
  bool IsWorkerThread();

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TOVIOThread;

  TProgressRec MakeProgress();
  void EnsureImage();  // PrepareBitmap's first step: raises when there is no image to work on
  bool RunAsync(TOVIOMethodTypes shape, std::function<void()> call);
  bool LoadFileWithReader(const std::string& fileName, int fileType);
  bool LoadStreamWithReader(TStream& stream, int fileType);
  bool ReadWithEntry(TStream& stream, int fileType);
  void SaveWithRegistry(const std::string& fileName, int imageFormat);
  void DetachView();
  void OnViewBitmapChange(TOVChangeType change);
  // Registers `thread` and runs `body` on a system thread of its own.
  void StartThread(TOVIOThread* thread, std::function<void()> body);
  void UnregisterThread(TOVIOThread* thread);
  // Waits for the system threads of workers that have unregistered.
  void JoinEndedThreads();

  TBitmap* fBitmap = nullptr;  // attached framework bitmap, not owned
  TOVBitmap* fOVBitmap = nullptr;
  std::unique_ptr<TOVBitmap> fOwnBitmap;  // set while fOVBitmapCreated
  bool fOVBitmapCreated = false;
  IOVAttachedView* fOlvarnView = nullptr;
  TOVBitmapChangeHandle fOlvarnViewBitmapChangeHandle = nullptr;
  TColor fBackground = 0;
  bool fChangeBackground = false;
  bool fAutoAdjustDPI = false;
  bool fFilteredAdjustDPI = false;
  bool fAsyncMode = false;
  bool fWicFastLoading = false;
  TOVDitherMethod fDefaultDitherMethod = ovThreshold;
  TAbortFlag fAborting{false};
  std::string fSaveFailureReason;
  std::unique_ptr<TIOParams> fParams;
  std::unique_ptr<IOVAcquisitionPart> fAcquisition;

  std::vector<TOVIOThread*> fAsyncThreads;  // each thread frees itself after unregistering
  // The workers' system threads, running ones by their record and ended ones until joined: a
  // worker that still runs its thread's clean-up (Qt's thread data among it) after the component
  // or the process is gone crashes, so every one is joined, never detached.
  std::vector<std::pair<TOVIOThread*, std::thread>> fRunningThreads;
  std::vector<std::thread> fEndedThreads;
  std::mutex fAsyncThreadsCS;
  // Auto-reset event, signalled when the last worker thread ends.
  std::condition_variable fAsyncThreadsFinishEvent;
  bool fAsyncThreadsFinished = false;
};
