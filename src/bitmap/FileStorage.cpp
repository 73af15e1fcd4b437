// Pixels in the container's disk store: physical row p lies at byte p × rowLen of the file.
// One working row is mapped at a time (written back when the next one is asked for); rows
// held through HoldRow stay mapped until they are freed.
#include <algorithm>

#include "bitmap/FileBuffer.h"
#include "bitmap/internal/StorageKinds.h"

namespace {

class TOVFileStorage final : public TOVPixelStorage {
 public:
  TOVFileStorage(TOVFileBuffer& store, std::int64_t rowLen) : fStore(store), fRowLen(rowLen) {}
  // Releasing the store unmaps the working row and every held row first, then removes the file.
  ~TOVFileStorage() override { fStore.DeAllocate(); }
  TOVFileStorage(const TOVFileStorage&) = delete;
  TOVFileStorage& operator=(const TOVFileStorage&) = delete;

  TOVLocation Location() const override { return ovFile; }
  bool RowsStayValid() const override { return false; }

  std::uint8_t* Row(int physicalRow, TOVDataAccess access) override {
    ReleaseRows();
    if (!fStore.IsAllocated()) return nullptr;
    fWorkingRow = fStore.Map(static_cast<std::int64_t>(physicalRow) * fRowLen, fRowLen, access);
    return fWorkingRow;
  }

  std::uint8_t* HoldRow(int physicalRow, TOVDataAccess access) override {
    if (!fStore.IsAllocated()) return nullptr;
    // A held row must not be overwritten later by a stale copy in the working row.
    ReleaseRows();
    std::uint8_t* mapped = fStore.Map(static_cast<std::int64_t>(physicalRow) * fRowLen, fRowLen, access);
    if (mapped) fHeld.push_back(THeldRow{mapped, physicalRow});
    return mapped;
  }

  void FreeHeldRow(int physicalRow) override {
    auto held = std::find_if(fHeld.rbegin(), fHeld.rend(), [&](const THeldRow& h) { return h.row == physicalRow; });
    if (held == fHeld.rend()) return;
    fStore.UnMap(held->mapped);
    fHeld.erase(std::next(held).base());
  }

  void ReleaseRows() override {
    if (!fWorkingRow) return;
    fStore.UnMap(fWorkingRow);
    fWorkingRow = nullptr;
  }

  bool CopyOutTo(TOVPixelStorage& dest, std::int64_t bytes) override {
    auto* target = dynamic_cast<TOVFileStorage*>(&dest);
    if (!target || !fStore.IsAllocated() || !target->fStore.IsAllocated()) return false;
    ReleaseRows();
    target->ReleaseRows();
    fStore.CopyTo(target->fStore, 0, bytes);
    return true;
  }

 private:
  struct THeldRow {
    std::uint8_t* mapped;
    int row;
  };
  TOVFileBuffer& fStore;  // the container's store; it outlives this storage
  std::int64_t fRowLen;
  std::uint8_t* fWorkingRow = nullptr;
  std::vector<THeldRow> fHeld;
};

}  // namespace

std::unique_ptr<TOVPixelStorage> OVAllocateFileStorage(TOVFileBuffer& store, std::int64_t rowLen, int height) {
  if (!store.AllocateFile(rowLen * height, "IMG", true)) return nullptr;
  return std::make_unique<TOVFileStorage>(store, rowLen);
}
