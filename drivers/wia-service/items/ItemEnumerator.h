// The children of an item as IEnumWiaItem hands them out: a snapshot taken when the
// enumerator is made, so items deleted meanwhile do not shift the positions.
#pragma once

#include "wia/interface/WiaInterfaces.h"

#include <algorithm>
#include <vector>

namespace wiaservice {

class ItemEnumerator final : public wia::WiaObject<wia::IEnumWiaItem> {
 public:
  explicit ItemEnumerator(std::vector<wia::WiaPtr<wia::IWiaItem>> items) : items_(std::move(items)) {}

  wia::HRESULT QueryInterface(const wia::IID& iid, void** object) override { return AnswerInterface(iid, object); }
  wia::HRESULT Next(wia::ULONG count, wia::IWiaItem** items, wia::ULONG* fetched) override;
  wia::HRESULT Skip(wia::ULONG count) override;
  wia::HRESULT Reset() override;
  wia::HRESULT GetCount(wia::ULONG* count) override;

 private:
  std::vector<wia::WiaPtr<wia::IWiaItem>> items_;
  std::size_t next_ = 0;
};

}  // namespace wiaservice
