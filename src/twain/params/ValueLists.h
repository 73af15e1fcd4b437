// Value lists: the choices a TWAIN source offers for one capability. A list holds allowed
// values (items of one fixed size in one block), a range (minimum, maximum, step), a current
// value independent of the items, and change marks that tell the engine what the program
// altered, so only those parts are sent back to the source.
#pragma once

#include "framework/Set.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

enum TOVListChange : std::uint8_t { ovlItems, ovlRange, ovlCurrentValue };
using TOVListChanges = TSet<TOVListChange>;

class TOVList;
// Called with a pointer to the list's current value: the getter's callback may fill it in.
using TOVListCurrentValueEvent = std::function<void(TOVList* Sender, void* Value)>;
// Negative, zero or positive as Item1 sorts before, with or after Item2.
using TOVListCompare = std::function<int(const void* Item1, const void* Item2)>;

class TOVList {
 public:
  TOVList(const TOVList&) = delete;
  TOVList& operator=(const TOVList&) = delete;
  virtual ~TOVList() = default;

  int Count() const { return fCount; }
  // Grows to the larger of twice the capacity and n when needed (new items are not
  // initialised); shrinking keeps the block. Marks ovlItems.
  virtual void SetCount(int n);
  int Capacity() const { return fCapacity; }
  int ItemSize() const { return fItemSize; }
  TOVListChanges Changed() const { return fChanged; }
  void SetChanged(TOVListChanges value) { fChanged = value; }

  // An index outside the list is ignored; otherwise the block shrinks to exactly count - 1.
  virtual void Delete(int idx);
  virtual void Clear();
  // Copies count, item size, marks and items (block of exactly count items); nothing for null.
  virtual void Assign(const TOVList* Source);

  // Raises EOVException "List index out of bounds (%d)" for an index outside the list.
  void ExchangeItems(int idx1, int idx2);
  // In-place quicksort; not stable.
  void Sort(const TOVListCompare& Compare);

  TOVListCurrentValueEvent fOnGetCurrentValue;
  TOVListCurrentValueEvent fOnSetCurrentValue;

 protected:
  TOVList(int itemSize, TOVListCurrentValueEvent onGet, TOVListCurrentValueEvent onSet);

  std::uint8_t* ItemAddress(int idx) { return fData.get() + static_cast<std::size_t>(idx) * fItemSize; }
  const std::uint8_t* ItemAddress(int idx) const { return fData.get() + static_cast<std::size_t>(idx) * fItemSize; }
  int AddBytes(const void* value);
  void InsertBytes(int idx, const void* value);
  void WriteItemBytes(int idx, const void* value);
  int IndexOfBytes(const void* value) const;

  int fItemSize;
  std::unique_ptr<std::uint8_t[]> fData;
  TOVListChanges fChanged;

 private:
  void ReplaceBlock(int newCapacity, int itemsToKeep);
  void QuickSort(int low, int high, const TOVListCompare& Compare);

  int fCapacity = 0;
  int fCount = 0;
};

// The items, range and current value of one element type (double or 32-bit integer).
template <typename T>
class TOVTypedList : public TOVList {
 public:
  TOVTypedList(TOVListCurrentValueEvent onGet = {}, TOVListCurrentValueEvent onSet = {})
      : TOVList(sizeof(T), std::move(onGet), std::move(onSet)) {}

  int Add(T v) { return AddBytes(&v); }
  void Insert(int idx, T v) { InsertBytes(idx, &v); }
  // Compares the stored bytes: doubles match by bit pattern.
  int IndexOf(T v) const { return IndexOfBytes(&v); }
  // The caller keeps idx inside the list.
  T Items(int idx) const {
    T v;
    std::memcpy(&v, ItemAddress(idx), sizeof(T));
    return v;
  }
  // Ignored outside the list; marks ovlItems.
  void SetItems(int idx, T v) { WriteItemBytes(idx, &v); }

  T RangeMin() const { return fRangeMin; }
  T RangeMax() const { return fRangeMax; }
  T RangeStep() const { return fRangeStep; }
  void SetRangeMin(T v) {
    fRangeMin = v;
    fChanged.Include(ovlRange);
  }
  void SetRangeMax(T v) {
    fRangeMax = v;
    fChanged.Include(ovlRange);
  }
  void SetRangeStep(T v) {
    fRangeStep = v;
    fChanged.Include(ovlRange);
  }

  T CurrentValue() {
    if (fOnGetCurrentValue) fOnGetCurrentValue(this, &fCurrentValue);
    return fCurrentValue;
  }
  // The same value changes nothing, not even the marks.
  void SetCurrentValue(T v) {
    // Only an ordered difference counts: for doubles a NaN on either side is no change.
    if (!(v < fCurrentValue || v > fCurrentValue)) return;
    fCurrentValue = v;
    fChanged.Include(ovlCurrentValue);
    if (fOnSetCurrentValue) fOnSetCurrentValue(this, &fCurrentValue);
  }

  void Clear() override {
    TOVList::Clear();
    fItemSize = sizeof(T);
    fRangeMin = fRangeMax = fRangeStep = fCurrentValue = T{};
  }
  // A list of another element type is not copied: its items would be misread.
  void Assign(const TOVList* Source) override {
    const auto* typed = dynamic_cast<const TOVTypedList<T>*>(Source);
    if (typed == nullptr) return;
    TOVList::Assign(Source);
    fRangeMin = typed->fRangeMin;
    fRangeMax = typed->fRangeMax;
    fRangeStep = typed->fRangeStep;
    fCurrentValue = typed->fCurrentValue;
  }

 protected:
  T fRangeMin{};
  T fRangeMax{};
  T fRangeStep{};
  T fCurrentValue{};
};

class TOVDoubleList : public TOVTypedList<double> {
 public:
  using TOVTypedList<double>::TOVTypedList;
};

class TOVIntegerList : public TOVTypedList<std::int32_t> {
 public:
  using TOVTypedList<std::int32_t>::TOVTypedList;
};
