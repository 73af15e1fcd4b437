// Deciding an image file's format from its first bytes, and combining that with the name.
#pragma once

#include <string>

class TStream;

// The format identifier recognised from the content at the stream's position, or 0. The
// position is restored whatever the outcome; nothing is raised.
int FindStreamFormat(TStream& Stream);

// Mode 0: content only. Mode 1: content must agree with the extension. Mode 2: the extension
// decides when the content says nothing. 0 for a missing or unreadable file.
int FindFileFormat(const std::string& FileName, int Mode);

// True when the first 16 bytes carry one of the camera-raw signatures.
bool HasCameraRawSignature(TStream& Stream);
