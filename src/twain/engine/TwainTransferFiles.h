// The temporary files of TWAIN file transfers. Their names carry the process's id, so that a
// process killed in the middle of a transfer (its file, or the part a source was still
// writing beside it, left behind) can be told from one still running, and its files removed
// the next time the library starts.
#pragma once

#include <string>

// "~ovtemp-<pid>": the prefix of this process's transfer files.
std::string OVTW_TransferFilePrefix();

// Removes from `folder` (empty: the library's temporary folder) the regular files of ours
// named like a transfer file ("~ovtemp-<pid>-XXXXXXXX.bmp", or that name followed by a
// source's ".XXXXXX" while it writes) whose process no longer runs. Returns how many went.
int OVTW_RemoveStaleTransferFiles(const std::string& folder = {});
