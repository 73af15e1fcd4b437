// The virtual camera: JPEG pictures of the test chart kept on its "card" for the life of the
// device manager, a thumbnail for each, WIA_CMD_TAKE_PICTURE adding one (and raising the
// item-created event), DeleteItem removing one (item-deleted event). Picture n shows the chart
// seen from n quarter inches further right, so every picture differs from the one before.
#pragma once

#include "devices/ServiceConfig.h"
#include "items/ServiceItem.h"
#include "manager/DeviceIdentity.h"
#include "manager/EventHub.h"
#include "pages/DibPage.h"

#include <memory>
#include <vector>

namespace wiaservice {

struct CameraPicture {
  int number = 0;
  PageFormat format;
  std::vector<std::uint8_t> jpeg;
  int thumbWidth = 0, thumbHeight = 0;
  std::vector<std::uint8_t> thumbnail;  // bottom-up BGR rows padded to four bytes
};

class CameraState {
 public:
  explicit CameraState(const VirtualDeviceSettings& settings);

  const std::vector<CameraPicture>& Pictures() const { return pictures_; }
  const CameraPicture& TakePicture();
  const CameraPicture* Find(int number) const;
  void Remove(int number);
  std::size_t BandBytes() const { return bandBytes_; }

  // The picture with this number as the camera makes it (tests compare against it).
  static CameraPicture MakePicture(int number);
  // Plain RGB row y of picture `number` at the picture's size.
  static void RenderPictureRow(int number, int y, std::uint8_t* out);

 private:
  std::vector<CameraPicture> pictures_;
  int nextNumber_ = 1;
  std::size_t bandBytes_;
};

wia::WiaPtr<ServiceItem> BuildCameraTree(const DeviceIdentity& identity, std::shared_ptr<CameraState> state,
                                         std::shared_ptr<EventHub> events);

}  // namespace wiaservice
