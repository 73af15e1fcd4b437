// Object identifiers of the file-system devices and the names files get when they leave a
// device. An identifier is a relative path below the device's root ("" is the root; a leading
// "." stands for the root as the volume's one storage); names and identifiers coming from a
// device are outside input, so nothing here lets them reach past the root or the destination.
#pragma once

#include <string>

// False for absolute paths and for ".." or empty components anywhere.
bool IsContainedObjectID(const std::string& objectID);

// The file-system path of an object: its identifier below `root`, when the identifier is
// contained and the path, links resolved, exists below `root` (itself a resolved path);
// otherwise "".
std::string ResolveObjectPath(const std::string& root, const std::string& objectID);

// The last component of a name a device reports ('/' and '\' both separate, since devices
// speak both), or "" when nothing usable is left ("", ".", "..").
std::string SafeDestinationName(const std::string& deviceFileName);

// The name a copy gets when `name` is taken in the destination: "IMG_0001 (2).JPG" for
// number 2, the number put before the extension; number 1 is the name itself.
std::string NumberedName(const std::string& name, int number);

// "folder" + "/" + "name" with exactly one separator between them.
std::string JoinPath(const std::string& folder, const std::string& name);
