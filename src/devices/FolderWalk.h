// Walking a folder tree of a device without following links. Each folder is opened relative
// to its parent (never by resolving its whole path again), so a deep tree costs time in
// proportion to its size, nesting deeper than the system's path length limit is walked, and
// at most two folders are open at any time.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>

struct TFolderEntry {
  std::string name;
  struct stat info;  // of the entry itself, links not followed
};

// Calls `visit` with the identifier (`folderID` + "/" + name) and the entry of every file and
// folder below `folder` (a resolved path), in name order, a folder before its contents;
// descends `maxDepth` folder levels (0: the folder alone; -1: any depth). Links, devices and
// pipes are neither visited nor followed. False when `folder` cannot be opened.
bool WalkFolder(const std::string& folder, const std::string& folderID, int maxDepth,
                const std::function<void(const std::string& id, const TFolderEntry& entry)>& visit);
