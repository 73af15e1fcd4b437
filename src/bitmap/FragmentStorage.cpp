// Pixels spread over several system blocks, for an image no single block can hold: physical
// row p lies in fragment p div RowsPerFragment at offset (p mod RowsPerFragment) × rowLen.
#include "bitmap/Bitmap.h"
#include "bitmap/internal/RowStorage.h"
#include "bitmap/internal/StorageKinds.h"

namespace {

// Owns its fragments, each one from OVAutoAlloc with the system allocator forced. Its destructor
// frees every fragment through OVAutoFree, which reads the tag byte to choose the matching free
// routine.
class TOVFragmentStorage final : public TOVPixelStorage {
 public:
  TOVFragmentStorage(std::vector<std::uint8_t*> fragments, int rowsPerFragment, std::int64_t rowLen, int height)
      : fFragments(std::move(fragments)), fRowsPerFragment(rowsPerFragment), fRowLen(rowLen), fHeight(height) {}
  ~TOVFragmentStorage() override {
    for (auto* fragment : fFragments) OVAutoFree(fragment);
  }
  TOVFragmentStorage(const TOVFragmentStorage&) = delete;
  TOVFragmentStorage& operator=(const TOVFragmentStorage&) = delete;

  TOVLocation Location() const override { return ovMemory; }
  bool FollowsAlignment() const override { return true; }
  std::uint8_t* Row(int physicalRow, TOVDataAccess) override {
    if (physicalRow < 0 || physicalRow >= fHeight) return nullptr;
    // With 250 rows per fragment, physical row 600 lies in fragment 2 at offset 100 × rowLen.
    // Within a fragment, rows run top-down, and rows outside 0..height-1 give nullptr.
    return fFragments[static_cast<std::size_t>(physicalRow / fRowsPerFragment)] +
           static_cast<std::int64_t>(physicalRow % fRowsPerFragment) * fRowLen;
  }
  int FragmentsCount() const override { return static_cast<int>(fFragments.size()); }
  int RowsPerFragment() const override { return fRowsPerFragment; }

 private:
  std::vector<std::uint8_t*> fFragments;
  int fRowsPerFragment;
  std::int64_t fRowLen;
  int fHeight;
};

}  // namespace

std::unique_ptr<TOVPixelStorage> OVAllocateFragmentStorage(std::int64_t rowLen, int height) {
  std::vector<std::uint8_t*> fragments;
  const int rowsPerFragment = OVAllocateFragments(height, rowLen, fragments);
  // A result of 0 means the fragments could not all be had or would fall below the size floor.
  // OVAllocateFragments has already freed and cleared any fragments it got, so the vector holds
  // nothing to release.
  if (rowsPerFragment <= 0) return nullptr;
  return std::make_unique<TOVFragmentStorage>(std::move(fragments), rowsPerFragment, rowLen, height);
}
