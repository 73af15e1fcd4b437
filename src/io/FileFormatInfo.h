// One entry of the format registry: identity, extensions, the stream functions and the page
// writer a format module registers. io calls readers and writers only through these pointers.
#pragma once

#include "io/PageWriter.h"

#include <cstdint>
#include <string>

class TStream;
class TOVBitmap;
class TIOParams;
struct TProgressRec;

using TOVReadImageStream = void (*)(TStream& Stream, TOVBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress,
                                    bool Preview);
using TOVWriteImageStream = void (*)(TStream& Stream, TOVBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress);
// Must leave the stream where it found it.
using TOVTryImageStream = bool (*)(TStream& Stream, int TryingFormat);

// Options pages of the parameters dialog, as a bit set (the dialog itself is not built here).
using TPreviewParams = std::uint32_t;

struct TOVFileFormatInfo {
  int FileType = 0;
  std::string FullName;
  std::string Extensions;  // without dots, separated by ';'
  std::string SuitableExtension;
  bool InternalFormat = true;
  TPreviewParams DialogPage = 0;
  TOVReadImageStream ReadFunction = nullptr;
  TOVWriteImageStream WriteFunction = nullptr;
  TOVTryImageStream TryFunction = nullptr;
  // The page writer, when the format has one: the name command lines give it, whether one
  // file takes several pages, and whether it takes rows before the page's height is known.
  std::string WriterName;
  TOVCreatePageWriter CreatePageWriter = nullptr;
  bool MultiPage = false;
  bool StreamsRows = false;
  // Whether it takes rows as they arrive once the page's height is known at its beginning: a
  // format that writes the height first and nothing only the finished page tells (such as the
  // density). Implied by StreamsRows.
  bool StreamsRowsOfKnownHeight = false;
  // Whether it compresses each page's rows on the caller's thread as they come, so that a
  // caller with rows still arriving gives it a thread of its own (TBackgroundPageWriter).
  bool CompressesOnCallersThread = false;
};
