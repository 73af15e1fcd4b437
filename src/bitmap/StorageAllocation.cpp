// Which storage an image gets: the one place that knows what each location means. A disk
// image no larger than MinFileSize goes to memory and a memory image larger than it to disk;
// memory takes one block, else fragments (when the settings allow), else the disk (when the
// settings allow); a disk store that cannot be created sends the image to memory.
#include "bitmap/FileBuffer.h"
#include "bitmap/internal/StorageKinds.h"
#include "settings/GlobalSettings.h"

namespace {

std::unique_ptr<TOVPixelStorage> AllocateInMemory(const TOVStorageRequest& request) {
  if (auto block = OVAllocateBlockStorage(request.rowLen, request.height, request.allocator)) return block;
  if (!OVGlobalSettings().AutoFragmentBitmap()) return nullptr;
  return OVAllocateFragmentStorage(request.rowLen, request.height);
}

std::unique_ptr<TOVPixelStorage> AllocateOnDisk(const TOVStorageRequest& request) {
  if (!request.fileStore) return nullptr;
  return OVAllocateFileStorage(*request.fileStore, request.rowLen, request.height);
}

}  // namespace

std::unique_ptr<TOVPixelStorage> OVAllocateStorage(TOVStorageRequest& request, std::unique_ptr<TOVPixelStorage> kept) {
  if (request.location == ovTBitmap) return OVAllocateFrameworkStorage(request, std::move(kept));
  const std::int64_t size = request.rowLen * request.height;
  request.location = size <= request.minFileSize ? ovMemory : ovFile;
  if (request.location == ovFile) {
    if (auto disk = AllocateOnDisk(request)) return disk;
    request.location = ovMemory;
  }
  if (auto memory = AllocateInMemory(request)) return memory;
  if (!OVGlobalSettings().AutoLocateOnDisk()) return nullptr;
  request.location = ovFile;
  return AllocateOnDisk(request);
}

TOVLocation OVScratchLocationFor(TOVLocation location) { return location == ovTBitmap ? ovMemory : location; }
