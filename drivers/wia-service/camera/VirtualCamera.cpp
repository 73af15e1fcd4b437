/*
 * Implements a virtual camera as a WIA item tree. CameraState owns the pictures, each rendered
 * once from the test chart into a JPEG plus a bottom-up thumbnail. BuildCameraTree makes a root
 * item with one child per picture. The root's take-picture command adds a picture and its child
 * item and raises an item-created event. A picture item sends its JPEG in bands, or deletes the
 * picture and raises item-deleted. The state and the event hub are shared by the root and every
 * picture item.
 */
#include "camera/VirtualCamera.h"

#include "devices/VirtualScanner.h"
#include "pages/JpegEncoder.h"
#include "scanner/ScannerItems.h"
#include "transfer/BandSender.h"
#include "wia/interface/WiaGuids.h"

#include <algorithm>

namespace wiaservice {
namespace {

using namespace wia;

constexpr int kPictureDpi = 80, kThumbDpi = 20;
constexpr double kPictureWidthInches = 4, kPictureHeightInches = 3;
constexpr int kJpegQuality = 90;

// Each picture's frame starts a quarter inch further right, cycling after 16: picture 2 starts at
// 0.25 inches and picture 17 starts at 0 again.
FrameInches FrameOf(int number) {
  return FrameInches{0.25 * ((number - 1) % 16), 0, kPictureWidthInches, kPictureHeightInches};
}

std::string PictureName(int number) { return "Picture " + std::to_string(number); }

class PictureItem : public ItemBehaviour {
 public:
  PictureItem(std::shared_ptr<CameraState> state, std::shared_ptr<EventHub> events, DeviceIdentity identity, int number)
      : state_(std::move(state)), events_(std::move(events)), identity_(std::move(identity)), number_(number) {}

  // The properties offer only JPEG by callback. ITEM_SIZE is the exact length of the encoded JPEG,
  // and the thumbnail is stored as bytes.
  static void Define(PropertyTable& p, const CameraPicture& picture) {
    p.Define(WIA_IPA_PREFERRED_FORMAT, PROPVARIANT::Clsid(WiaImgFmt_JPEG));
    p.DefineClsidList(WIA_IPA_FORMAT, WiaImgFmt_JPEG, {WiaImgFmt_JPEG});
    p.DefineList(WIA_IPA_TYMED, TYMED_CALLBACK, {TYMED_CALLBACK});
    p.Define(WIA_IPA_ITEM_SIZE, PROPVARIANT::Integer(static_cast<std::int64_t>(picture.jpeg.size())));
    p.Define(WIA_IPA_PIXELS_PER_LINE, PROPVARIANT::Integer(picture.format.width));
    p.Define(WIA_IPA_NUMBER_OF_LINES, PROPVARIANT::Integer(picture.format.height));
    p.Define(WIA_IPA_DATATYPE, PROPVARIANT::Integer(WIA_DATA_COLOR));
    p.Define(WIA_IPA_DEPTH, PROPVARIANT::Integer(24));
    p.Define(WIA_IPA_CHANNELS_PER_PIXEL, PROPVARIANT::Integer(3));
    p.Define(WIA_IPA_BITS_PER_CHANNEL, PROPVARIANT::Integer(8));
    p.Define(WIA_IPS_XRES, PROPVARIANT::Integer(picture.format.xDpi));
    p.Define(WIA_IPS_YRES, PROPVARIANT::Integer(picture.format.yDpi));
    p.Define(WIA_IPA_FILENAME_EXTENSION, PROPVARIANT::Text("JPG"));
    p.Define(WIA_IPC_THUMBNAIL, PROPVARIANT::Bytes(picture.thumbnail));
    p.Define(WIA_IPC_THUMB_WIDTH, PROPVARIANT::Integer(picture.thumbWidth));
    p.Define(WIA_IPC_THUMB_HEIGHT, PROPVARIANT::Integer(picture.thumbHeight));
  }

  bool Transfers() const override { return true; }

  HRESULT Transfer(ServiceItem& /*item*/, const WIA_DATA_TRANSFER_INFO& info, IWiaDataCallback* callback) override {
    // The picture may have been deleted since the item was handed out.
    const CameraPicture* picture = state_->Find(number_);
    if (picture == nullptr) return WIA_ERROR_ITEM_DELETED;
    const std::vector<std::uint8_t> jpeg = picture->jpeg;  // a callback may delete the picture
    BandSender sender(callback, info.ulBufferSize > 0 ? info.ulBufferSize : state_->BandBytes());
    const auto size = static_cast<LONG>(jpeg.size());
    // Whenever the sender reports false, the transfer stops with S_FALSE.
    if (!sender.Header(WiaImgFmt_JPEG, size, 1) || !sender.Status(0)) return S_FALSE;
    const std::size_t band = info.ulBufferSize > 0 ? info.ulBufferSize : state_->BandBytes();
    for (std::size_t offset = 0; offset < jpeg.size(); offset += band) {
      const std::size_t length = std::min(band, jpeg.size() - offset);
      // Example: a 250000-byte JPEG in 65536-byte bands reports 26 after the first band, and the
      // last band reports 100. An empty JPEG skips the loop, so the division never sees zero.
      const auto percent = static_cast<LONG>((offset + length) * 100 / jpeg.size());
      if (!sender.Append(jpeg.data() + offset, length, percent) || !sender.Flush(percent)) return S_FALSE;
    }
    return sender.Terminate() ? S_OK : S_FALSE;
  }

  HRESULT Delete(ServiceItem& item) override {
    // The name is read before the item is detached and is then used in the deletion event.
    const std::string fullName = item.FullName();
    state_->Remove(number_);
    if (ServiceItem* parent = item.Parent()) parent->Detach(item);
    events_->Raise(WIA_EVENT_ITEM_DELETED, identity_, fullName);
    return S_OK;
  }

 private:
  std::shared_ptr<CameraState> state_;
  std::shared_ptr<EventHub> events_;
  DeviceIdentity identity_;
  int number_;
};

WiaPtr<ServiceItem> MakePictureItem(const CameraPicture& picture, const std::shared_ptr<CameraState>& state,
                                    const std::shared_ptr<EventHub>& events, const DeviceIdentity& identity) {
  auto item = ServiceItem::Create(WiaItemTypeImage | WiaItemTypeFile, PictureName(picture.number),
                                  std::make_unique<PictureItem>(state, events, identity, picture.number));
  PictureItem::Define(item->Properties(), picture);
  return item;
}

class CameraRoot : public ItemBehaviour {
 public:
  CameraRoot(std::shared_ptr<CameraState> state, std::shared_ptr<EventHub> events, DeviceIdentity identity)
      : state_(std::move(state)), events_(std::move(events)), identity_(std::move(identity)) {}

  void Refresh(PropertyTable& p) override {
    // The count is taken from the state on each refresh.
    p.SetInteger(WIA_DPC_PICTURES_TAKEN, static_cast<LONG>(state_->Pictures().size()));
  }

  HRESULT Command(ServiceItem& item, const GUID& command, IWiaItem** created) override {
    if (command != WIA_CMD_TAKE_PICTURE) return WIA_ERROR_INVALID_COMMAND;
    // The returned reference is used straight away, before the picture list changes again.
    const CameraPicture& picture = state_->TakePicture();
    auto child = MakePictureItem(picture, state_, events_, identity_);
    item.AddChild(child);
    events_->Raise(WIA_EVENT_ITEM_CREATED, identity_, child->FullName());
    // The creation result is optional; when asked for, the caller receives the reference that
    // Detach hands over.
    if (created != nullptr) *created = WiaPtr<IWiaItem>(std::move(child)).Detach();
    return S_OK;
  }

 private:
  std::shared_ptr<CameraState> state_;
  std::shared_ptr<EventHub> events_;
  DeviceIdentity identity_;
};

}  // namespace

CameraState::CameraState(const VirtualDeviceSettings& settings) : bandBytes_(settings.bandBytes) {
  // The initial pictures are numbered by TakePicture, just like pictures taken later.
  for (int i = 0; i < settings.pictures; ++i) TakePicture();
}

void CameraState::RenderPictureRow(int number, int y, std::uint8_t* out) {
  // Recomputes the format from the same frame on every call, so the JPEG encoder can pull one row
  // at a time.
  const PageFormat format = VirtualScanner::FormatOf(kPictureDpi, kPictureDpi, DataType::Color, FrameOf(number));
  VirtualScanner::RenderRow(format, DataType::Color, FrameOf(number), 128, false, y, out);
}

CameraPicture CameraState::MakePicture(int number) {
  CameraPicture picture;
  picture.number = number;
  picture.format = VirtualScanner::FormatOf(kPictureDpi, kPictureDpi, DataType::Color, FrameOf(number));
  picture.jpeg = EncodeJpeg(picture.format, kJpegQuality,
                            [number](int y, std::uint8_t* out) { RenderPictureRow(number, y, out); });
  // The same frame at 20 dpi, a quarter of the picture's resolution.
  const PageFormat thumb = VirtualScanner::FormatOf(kThumbDpi, kThumbDpi, DataType::Color, FrameOf(number));
  picture.thumbWidth = thumb.width;
  picture.thumbHeight = thumb.height;
  const std::size_t stride = thumb.DibBytesPerRow();
  // Rows are stored bottom-up: with a height of 60, row 0 goes into slot 59. The buffer starts
  // zeroed, so any row padding stays zero.
  picture.thumbnail.assign(stride * thumb.height, 0);
  std::vector<std::uint8_t> plain(thumb.PlainBytesPerRow());
  for (int y = 0; y < thumb.height; ++y) {
    VirtualScanner::RenderRow(thumb, DataType::Color, FrameOf(number), 128, false, y, plain.data());
    PlainRowToDib(thumb, plain.data(), picture.thumbnail.data() + (thumb.height - 1 - y) * stride);
  }
  return picture;
}

const CameraPicture& CameraState::TakePicture() {
  // The number counter only grows, so a number is never reused, even after its picture is deleted.
  pictures_.push_back(MakePicture(nextNumber_++));
  return pictures_.back();
}

const CameraPicture* CameraState::Find(int number) const {
  auto it =
      std::find_if(pictures_.begin(), pictures_.end(), [&](const CameraPicture& p) { return p.number == number; });
  // The pointer stays valid only until the picture list changes, which is why Transfer copies the
  // JPEG.
  return it == pictures_.end() ? nullptr : &*it;
}

void CameraState::Remove(int number) {
  // Removes every picture with that number; an unknown number changes nothing.
  std::erase_if(pictures_, [&](const CameraPicture& p) { return p.number == number; });
}

WiaPtr<ServiceItem> BuildCameraTree(const DeviceIdentity& identity, std::shared_ptr<CameraState> state,
                                    std::shared_ptr<EventHub> events) {
  auto root = ServiceItem::Create(WiaItemTypeRoot | WiaItemTypeFolder | WiaItemTypeDevice, "Root",
                                  std::make_unique<CameraRoot>(state, events, identity));
  DefineDeviceInfo(root->Properties(), identity);
  // Starts at 0; CameraRoot::Refresh writes the current count.
  root->Properties().Define(WIA_DPC_PICTURES_TAKEN, PROPVARIANT::Integer(0));
  for (const CameraPicture& picture : state->Pictures())
    root->AddChild(MakePictureItem(picture, state, events, identity));
  return root;
}

}  // namespace wiaservice
