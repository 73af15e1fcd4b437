// Image transfer: what happens between a source's "transfers ready" and the end of the
// transfer -- the image information, the container, the pixels (native bitmap, buffered
// strips or a file), the image parameters, progress, and ending the transfer.
#pragma once

#include "twain/engine/TwainSession.h"

#include <cstdint>
#include <string>

// One image into the session's container (fBitmap); the images still pending are discarded.
void OVTW_XferReady(tgrec& g);
// Every pending image, each into a new container handed to the session's MultiCallBack.
void OVTW_XferReadyMulti(tgrec& g);

// Ends the current transfer and discards pending ones; true when the state is 5 or lower
// afterwards.
bool OVTW_AbortAllPendingXfers(tgrec& g);

// Crops the container to the rows and columns a buffered transfer received, when the
// TwainCropBufferedTransferedImage setting asks for it.
void FixBitmapSize(tgrec& g);

// The temporary file of a file transfer: "~ovtemp-<pid>-XXXXXXXX.bmp" in the library's temporary
// folder, with the shorter fall-backs when that name does not fit 254 characters.
void GetTransferFileName(TW_STR255& fileName);

// The file formats a file transfer keeps as the source proposes them (TIFF, BMP, JFIF, PNG);
// any other is asked for as BMP.
TW_UINT16 OVTW_FileTransferFormat(TW_UINT16 proposed);
