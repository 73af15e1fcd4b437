// Decoding a stream or file straight through the format registry's read functions, for code
// that wants only the pixels (the engines filing a native or file transfer): no input/output
// component, so nothing of the acquisition side is built for it.
#pragma once

#include <string>

class TOVBitmap;
class TStream;

// Reads a stream of `fileType` into `bitmap`. False when the registry has no reader for the
// format or the reader gave up; raises what the reader raises for a damaged stream.
// `nativePixelFormat`: keep the file's own sample layout (grey stays grey, 16 bits stay 16).
bool OVDecodeStream(TStream& stream, int fileType, TOVBitmap& bitmap, bool nativePixelFormat);

// The same for a file, its format told by its content; false also for a file of no known
// format. Raises when the file cannot be opened.
bool OVDecodeFile(const std::string& fileName, TOVBitmap& bitmap, bool nativePixelFormat);
