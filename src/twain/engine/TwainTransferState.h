// What one image transfer carries from step to step, shared by the routines of the transfer
// (image information, native, file and buffered transfers): the image information, the strip
// buffer and the strips kept aside while the size is unknown, the progress so far, and the
// names each routine writes into the log. Internal to the engine.
#pragma once

#include "twain/engine/TwainSession.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TOVBitmap;

// The strip buffer of one image (AllocXFerBuffer / FreeXFerBuffer): one zeroed global memory
// block, announced to the source as a handle or as a pointer.
class TOVTransferBuffer {
 public:
  TOVTransferBuffer() = default;
  TOVTransferBuffer(const TOVTransferBuffer&) = delete;
  TOVTransferBuffer& operator=(const TOVTransferBuffer&) = delete;
  ~TOVTransferBuffer() { Free(); }

  void Allocate(const TOVTwainMemory& memory, std::uint32_t requested, std::uint32_t preferred, bool useHandle,
                const char* logFormat);
  void Free();
  // The header as it goes to the source before every strip: our memory, whatever an earlier
  // answer wrote into the descriptor, and every strip field "don't care".
  void Announce(TW_IMAGEMEMXFER& xfer) const;
  // The strip's bytes: the block locked for reading.
  const std::uint8_t* Data() const { return static_cast<const std::uint8_t*>(fAddress); }
  std::uint32_t Size() const { return fSize; }

 private:
  TOVTwainMemory fMemory;
  void* fBlock = nullptr;
  void* fAddress = nullptr;
  std::uint32_t fSize = 0;
  bool fUseHandle = true;
};

// A strip kept aside while the image's size is not known yet: its header and the bytes its
// rows occupy.
struct TOVStoredStrip {
  TW_IMAGEMEMXFER header{};
  std::vector<std::uint8_t> bytes;
};

// The routine's names in the log, and what tells the two routines apart.
struct TOVTransferRoutine {
  const char* name;      // "OVTW_XferReady"
  const char* allocLog;  // the AllocXFerBuffer line
  bool multi;
};
extern const TOVTransferRoutine kSingleImageRoutine;
extern const TOVTransferRoutine kMultiImageRoutine;

struct TOVTransferState {
  // Handed to the source by address; sources that read the 32-bit fields through references
  // need them 4-byte aligned, which packing to 2 alone does not give.
  alignas(4) TW_IMAGEINFO info{};
  alignas(4) TW_SETUPMEMXFER setup{};
  TW_IMAGEMEMXFER xfer{};
  bool delayed = false;
  TOVTransferBuffer buffer;
  std::vector<TOVStoredStrip> stored;
  // The multi-image routine's container of the current page.
  std::unique_ptr<TOVBitmap> page;
  // CAP_CAPTION of the last page (multi-image routine).
  std::string caption;
};

// ImageInfo of both routines. The single-image routine fills the caller's container and the
// image parameters; the multi-image routine creates a container of its own for each page.
bool OVTW_TransferImageInfo(tgrec& g, TOVTransferState& t, const TOVTransferRoutine& n);

// MSG_ENDXFER of a finished image: state 6 while images are pending (a count of -1 means an
// unknown number), 5 when none is.
void OVTW_EndTransfer(tgrec& g);

// TWRC_FAILURE leaves state 6, TWRC_CANCEL ends the modal loop; both abort the image and keep
// the reason in the parameter set: `condition` when the caller already asked the source (its
// answer is given once), otherwise a failure is asked for its condition. False for any other
// answer, which the caller handles.
bool OVTW_EndedWithoutImage(tgrec& g, const TOVTransferRoutine& n, TW_UINT16 rc, int condition = -1);

// The page's buffered transfer: DAT_SETUPMEMXFER, the buffer, and the strip loop up to the
// last strip or the end of the page.
void OVTW_BufferedTransfer(tgrec& g, TOVTransferState& t, const TOVTransferRoutine& n);

// "<routine> : <text>" into the log.
void OVTW_LogRoutine(const TOVTransferRoutine& n, const char* text);
