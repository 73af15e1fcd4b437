// The constructors of the storage kinds, for the allocation policy that picks between them.
// Each returns nullptr when its storage cannot be had.
#pragma once

#include <memory>

#include "bitmap/internal/PixelStorage.h"

// One block of rowLen × height bytes (plus room to align the first row to 64 bytes) from the
// framework's manager (ovmaVCL) or the tagged allocator.
std::unique_ptr<TOVPixelStorage> OVAllocateBlockStorage(std::int64_t rowLen, int height, TOVMemoryAllocator allocator);
// The rows spread over several system blocks when no single block can be had.
std::unique_ptr<TOVPixelStorage> OVAllocateFragmentStorage(std::int64_t rowLen, int height);
// The rows in the container's disk store, brought into memory a row at a time.
std::unique_ptr<TOVPixelStorage> OVAllocateFileStorage(TOVFileBuffer& store, std::int64_t rowLen, int height);
// A framework bitmap laid out for the request (format and row length come back adjusted);
// `kept` is an earlier framework storage to reuse, or nullptr.
std::unique_ptr<TOVPixelStorage> OVAllocateFrameworkStorage(TOVStorageRequest& request,
                                                            std::unique_ptr<TOVPixelStorage> kept);
