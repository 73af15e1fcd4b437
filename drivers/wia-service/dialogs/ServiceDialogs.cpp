/*
 * Answers the device-selection dialog and the device dialog, either with Qt dialogs or with the
 * answers from the settings. UseGui picks between the two ways each time a dialog is asked for.
 * ChooseItems offers the image items found depth first below the root and appends the chosen ones
 * for the caller. DeviceDialog wraps a copy of these answers as the root item's dialog.
 */
#include "dialogs/ServiceDialogs.h"

#include "dialogs/QtDialogs.h"

namespace wiaservice {
namespace {

using namespace wia;

// The image items below `item`, depth first: what a device dialog offers.
void CollectImages(ServiceItem& item, std::vector<ServiceItem*>& images) {
  // An item that is both an image and a folder is offered itself and also searched.
  for (const auto& child : item.Children()) {
    if (child->ItemType() & WiaItemTypeImage) images.push_back(child.Get());
    if (child->ItemType() & WiaItemTypeFolder) CollectImages(*child, images);
  }
}

std::string TextOf(PropertyTable& properties, PROPID id) {
  // A missing property, or one whose value is not text, gives an empty string.
  const PropertyEntry* entry = properties.Find(id);
  const std::string* text = entry ? entry->value.AsText() : nullptr;
  return text ? *text : std::string();
}

class RootDialog : public ServiceItem::Dialog {
 public:
  explicit RootDialog(const ServiceDialogs& dialogs) : dialogs_(dialogs) {}
  HRESULT Run(ServiceItem& root, HWND /*parent*/, LONG /*flags*/, std::vector<WiaPtr<IWiaItem>>* selected) override {
    // Parent window and flags play no part; the chosen items go straight into the caller's list.
    return dialogs_.ChooseItems(root, *selected);
  }

 private:
  ServiceDialogs dialogs_;  // a copy: its answers are the settings the manager started with
};

}  // namespace

ServiceDialogs::ServiceDialogs(const ServiceSettings& settings)
    : selectDeviceIndex_(settings.selectDeviceIndex),
      deviceDialogScans_(settings.deviceDialogScans),
      mode_(settings.dialogs) {}

// Scripted mode uses the configured answers even when a GUI is running.
bool ServiceDialogs::UseGui() const { return mode_ == DialogMode::Automatic && QtGuiAvailable(); }

HRESULT ServiceDialogs::SelectDevice(const std::vector<std::string>& names, int& chosen) const {
  // An empty device list ends the call before any dialog is shown.
  if (names.empty()) return WIA_S_NO_DEVICE_AVAILABLE;
  if (UseGui()) {
    const auto answer = AskForDevice(names);
    if (!answer) return S_FALSE;
    chosen = *answer;
    return S_OK;
  }
  // The cancel value -1, or an index past the list, is answered as a cancel and leaves `chosen`
  // unchanged. Example: index 3 with 2 names gives S_FALSE.
  if (selectDeviceIndex_ < 0 || selectDeviceIndex_ >= static_cast<int>(names.size())) return S_FALSE;
  chosen = selectDeviceIndex_;
  return S_OK;
}

HRESULT ServiceDialogs::ChooseItems(ServiceItem& root, std::vector<WiaPtr<IWiaItem>>& chosen) const {
  std::vector<ServiceItem*> images;
  CollectImages(root, images);
  // A device with no image items has nothing to offer, so no dialog is shown.
  if (images.empty()) return WIA_ERROR_INVALID_COMMAND;
  std::vector<int> picks;
  if (UseGui()) {
    std::vector<std::string> names;
    for (ServiceItem* image : images) names.push_back(TextOf(image->Properties(), WIA_IPA_ITEM_NAME));
    const auto answer = AskForItems(TextOf(root.Properties(), WIA_DIP_DEV_NAME), names);
    if (!answer) return S_FALSE;
    picks = *answer;
  } else {
    if (!deviceDialogScans_) return S_FALSE;
    picks = {0};  // the first image item, as a user who just presses Scan gets
  }
  // Picks are appended to `chosen`, so items already in it stay; each pick shares the existing
  // item.
  for (int pick : picks) chosen.push_back(WiaPtr<IWiaItem>::Share(images[pick]));
  return S_OK;
}

std::shared_ptr<ServiceItem::Dialog> ServiceDialogs::DeviceDialog() const {
  // The dialog copies these answers when it is made, so it keeps them for as long as it lives.
  return std::make_shared<RootDialog>(*this);
}

}  // namespace wiaservice
