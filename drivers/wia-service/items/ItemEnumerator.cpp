/*
 * Hands out the snapshot a cursor at a time: Next gives one new reference per item and moves
 * next_, Skip moves it without handing out, Reset rewinds, and GetCount reports the whole snapshot
 * wherever the cursor stands.
 */
#include "items/ItemEnumerator.h"

namespace wiaservice {

using namespace wia;

HRESULT ItemEnumerator::Next(ULONG count, IWiaItem** items, ULONG* fetched) {
  if (items == nullptr || (fetched == nullptr && count != 1)) return E_POINTER;
  ULONG done = 0;
  for (; done < count && next_ < items_.size(); ++done) items[done] = WiaPtr<IWiaItem>(items_[next_++]).Detach();
  if (fetched != nullptr) *fetched = done;
  return done == count ? S_OK : S_FALSE;
}

HRESULT ItemEnumerator::Skip(ULONG count) {
  const std::size_t left = items_.size() - next_;
  next_ += std::min<std::size_t>(count, left);
  return count <= left ? S_OK : S_FALSE;
}

HRESULT ItemEnumerator::Reset() {
  next_ = 0;
  return S_OK;
}

HRESULT ItemEnumerator::GetCount(ULONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = static_cast<ULONG>(items_.size());
  return S_OK;
}

}  // namespace wiaservice
