// The pages of one scan job, encoded into the job's documents on the engine thread. A page
// whose height the source tells at its start is encoded strip by strip as the engine receives
// it (the scan command's streamed page), so its first bytes reach the client while the device
// still scans and the page never waits whole for its writer. A page of unknown height, or one
// whose strips come in a way a stream cannot follow, is encoded whole once complete.
#pragma once

#include "io/PageWriter.h"
#include "scan/StreamedPage.h"
#include "share/PageStream.h"

#include <chrono>
#include <memory>

class TOVBitmap;
class TShareJob;
struct TOVFileFormatInfo;
struct TOVReceivedStrip;

class TJobPageEncoder {
 public:
  // `stallWait`: how long the encoder waits for a client to read before it gives the page up
  // and cancels the job.
  TJobPageEncoder(TShareJob& job, const TOVFileFormatInfo& format, const TOVWriterOptions& options,
                  std::chrono::milliseconds stallWait);
  ~TJobPageEncoder();
  TJobPageEncoder(const TJobPageEncoder&) = delete;
  TJobPageEncoder& operator=(const TJobPageEncoder&) = delete;

  // The engine's strip event; never raises.
  void OnStrip(const TOVReceivedStrip& strip) noexcept;
  // The page arrived complete: its streamed encoding is finished, or it is encoded whole. False
  // when the job was cancelled meanwhile; raises when the page cannot be encoded or sent (a
  // page whose bytes went out in part cannot be sent again).
  bool Complete(TOVBitmap& page, int dpiX, int dpiY);

 private:
  TOVPageWriter& ClaimWriter();
  // A new document of the job, with its writer; the page's size for the job's image information.
  void OpenDocument(const TOVPageFormat& page);
  bool Finished();
  void CancelWhenStalled();

  TShareJob& fJob;
  const TOVFileFormatInfo& fFormat;
  TOVWriterOptions fOptions;
  std::chrono::milliseconds fStallWait;
  TOVPageFormat fArriving;  // the page of the strip being handed on
  std::unique_ptr<TPageStreamOutput> fOutput;
  std::unique_ptr<TOVPageWriter> fWriter;
  std::unique_ptr<TOVPageWriter> fAnnouncing;  // fWriter, with the density asked for from the start
  TStreamedPage fStreamed;
};
