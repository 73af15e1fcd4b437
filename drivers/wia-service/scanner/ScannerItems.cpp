/*
 * Builds the scanner's item tree and lets WIA properties drive the device. The tree is a root item
 * with document-handling properties and one image item for resolution, area, data type and
 * transfer format. Both behaviours share one ScannerState holding the device, page count,
 * auto-advance choice and band size. Define lays out each property's kind and allowed values when
 * the tree is built, Refresh rewrites current values from the device, and Apply pushes writes to
 * it. Because the device keeps the area in inches, pixel positions and extents are worked out
 * again from the resolution on each Refresh.
 */
#include "scanner/ScannerItems.h"

#include "scanner/ScannerTransfer.h"
#include "wia/interface/WiaGuids.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace wiaservice {
namespace {

using namespace wia;

// The upper limit of WIA_DPS_PAGES when there is a feeder; without one the limit is 1.
constexpr int kMaxPagesProperty = 10000;

// 8.5 inches becomes 8500.
LONG Thousandths(double inches) { return static_cast<LONG>(std::lround(inches * 1000)); }
// The small tolerance keeps a product that lands just under a whole number from float error, such
// as 2549.9999999, at 2550. RoundPixels rounds to nearest instead and is used for the frame.
LONG Pixels(double inches, int dpi) { return static_cast<LONG>(std::floor(inches * dpi + 1e-6)); }
LONG RoundPixels(double inches, int dpi) { return static_cast<LONG>(std::lround(inches * dpi)); }

// Bits per pixel: 1 for bilevel, 8 for grey, 24 for colour.
LONG DepthOf(DataType type) { return type == DataType::Threshold ? 1 : type == DataType::Grayscale ? 8 : 24; }

class ScannerRoot : public ItemBehaviour {
 public:
  explicit ScannerRoot(std::shared_ptr<ScannerState> state) : state_(std::move(state)) {}

  void Define(PropertyTable& p) {
    const ScannerTraits& t = state_->device->Traits();
    LONG capabilities = 0, select = 0;
    // The feeder senses its paper, and says so in both of the ways callers look for it.
    if (t.feeder) capabilities |= FEED | DETECT_FEED | DETECT_FEED_AVAIL;
    if (t.flatbed) capabilities |= FLAT;
    if (t.duplex) capabilities |= DUP | DETECT_DUP_AVAIL;
    // With a feeder, the valid selection bits also include FRONT_ONLY and AUTO_ADVANCE.
    if (t.feeder) select |= FEEDER | FRONT_ONLY | AUTO_ADVANCE;
    if (t.flatbed) select |= FLATBED;
    if (t.duplex) select |= DUPLEX;
    p.Define(WIA_DPS_DOCUMENT_HANDLING_CAPABILITIES, PROPVARIANT::Integer(capabilities));
    p.Define(WIA_DPS_DOCUMENT_HANDLING_STATUS, PROPVARIANT::Integer(0));
    // Starts on the flatbed when there is one, otherwise on the feeder.
    p.DefineFlags(WIA_DPS_DOCUMENT_HANDLING_SELECT, t.flatbed ? FLATBED : FEEDER, select);
    // Allowed from ALL_PAGES up to the limit; the value is replaced from the shared state on
    // Refresh.
    p.DefineRange(WIA_DPS_PAGES, 1, ALL_PAGES, t.feeder ? kMaxPagesProperty : 1, 1);
    // Placeholders: Refresh writes the real sizes in thousandths of an inch.
    p.Define(WIA_DPS_HORIZONTAL_BED_SIZE, PROPVARIANT::Integer(0));
    p.Define(WIA_DPS_VERTICAL_BED_SIZE, PROPVARIANT::Integer(0));
    if (t.feeder) {
      // Defined only with a feeder. Set ignores unknown ids, so Refresh's writes to these do
      // nothing on a scanner without one.
      p.Define(WIA_DPS_HORIZONTAL_SHEET_FEED_SIZE, PROPVARIANT::Integer(0));
      p.Define(WIA_DPS_VERTICAL_SHEET_FEED_SIZE, PROPVARIANT::Integer(0));
    }
    const ResolutionChoices& r = t.resolutions;
    // The optical resolution is the top of the range or the largest listed value.
    const int optical = r.range ? r.max : *std::max_element(r.list.begin(), r.list.end());
    p.Define(WIA_DPS_OPTICAL_XRES, PROPVARIANT::Integer(optical));
    p.Define(WIA_DPS_OPTICAL_YRES, PROPVARIANT::Integer(optical));
  }

  void Refresh(PropertyTable& p) override {
    ScannerDevice& d = *state_->device;
    const ScannerTraits& t = d.Traits();
    LONG status = 0;
    if (t.flatbed) status |= FLAT_READY;
    // DUP_READY is reported only together with FEED_READY.
    if (t.feeder && d.FeederLoaded()) status |= FEED_READY | (t.duplex ? DUP_READY : 0);
    p.SetInteger(WIA_DPS_DOCUMENT_HANDLING_STATUS, status);
    // Reports what the device has selected, not what was last written; AUTO_ADVANCE is shown only
    // while the feeder is selected.
    LONG select = d.FeederSelected() ? FEEDER : FLATBED;
    if (d.DuplexSelected()) select |= DUPLEX;
    if (d.FeederSelected() && state_->autoAdvance) select |= AUTO_ADVANCE;
    p.SetInteger(WIA_DPS_DOCUMENT_HANDLING_SELECT, select);
    p.SetInteger(WIA_DPS_PAGES, state_->pages);
    p.SetInteger(WIA_DPS_HORIZONTAL_BED_SIZE, Thousandths(t.bedWidthInches));
    p.SetInteger(WIA_DPS_VERTICAL_BED_SIZE, Thousandths(t.bedHeightInches));
    // The sheet sizes repeat the bed sizes.
    p.SetInteger(WIA_DPS_HORIZONTAL_SHEET_FEED_SIZE, Thousandths(t.bedWidthInches));
    p.SetInteger(WIA_DPS_VERTICAL_SHEET_FEED_SIZE, Thousandths(t.bedHeightInches));
  }

  HRESULT Apply(PropertyTable& /*p*/, const std::vector<PropertyWrite>& writes) override {
    for (const auto& [id, value] : writes) {
      const LONG v = static_cast<LONG>(*value.AsInteger());
      if (id == WIA_DPS_PAGES) {
        // Kept in the shared state for Transfer; the device is not told.
        state_->pages = v;
      } else if (id == WIA_DPS_DOCUMENT_HANDLING_SELECT) {
        // FEEDER wins over FLATBED when both are asked for; DUPLEX needs the feeder. The
        // feeder always takes the next sheet by itself; AUTO_ADVANCE is only remembered.
        const bool feeder = (v & FEEDER) != 0;
        // A refused source ends the call with E_INVALIDARG, but writes earlier in the vector stay
        // applied.
        if (!state_->device->SelectSource(feeder, feeder && (v & DUPLEX) != 0)) return E_INVALIDARG;
        state_->autoAdvance = (v & AUTO_ADVANCE) != 0;
      }
    }
    return S_OK;
  }

 private:
  std::shared_ptr<ScannerState> state_;
};

class ScannerImage : public ItemBehaviour {
 public:
  explicit ScannerImage(std::shared_ptr<ScannerState> state) : state_(std::move(state)) {}

  void Define(PropertyTable& p) {
    ScannerDevice& d = *state_->device;
    const ScannerTraits& t = d.Traits();
    const ResolutionChoices& r = t.resolutions;
    // Each axis becomes a range or a list, depending on what the device offers, holding its
    // current resolution.
    for (PROPID id : {WIA_IPS_XRES, WIA_IPS_YRES}) {
      const int dpi = id == WIA_IPS_XRES ? d.XResolution() : d.YResolution();
      if (r.range) {
        p.DefineRange(id, dpi, r.min, r.max, r.step);
      } else {
        p.DefineList(id, dpi, std::vector<std::int64_t>(r.list.begin(), r.list.end()));
      }
    }
    // Placeholders: Refresh's UpdateRange sets the real limits, which requires these to be range
    // entries.
    for (PROPID id : {WIA_IPS_XPOS, WIA_IPS_YPOS}) p.DefineRange(id, 0, 0, 0, 1);
    // The extents start as the whole bed and are never below 1 pixel.
    const LONG bedX = std::max<LONG>(1, Pixels(t.bedWidthInches, d.XResolution()));
    const LONG bedY = std::max<LONG>(1, Pixels(t.bedHeightInches, d.YResolution()));
    p.DefineRange(WIA_IPS_XEXTENT, bedX, 1, bedX, 1);
    p.DefineRange(WIA_IPS_YEXTENT, bedY, 1, bedY, 1);
    std::vector<std::int64_t> types;
    for (DataType type : t.dataTypes) types.push_back(static_cast<std::int64_t>(type));
    // DataType values serve directly as the WIA data type numbers.
    p.DefineList(WIA_IPA_DATATYPE, static_cast<std::int64_t>(d.CurrentDataType()), types);
    p.DefineFlags(WIA_IPS_CUR_INTENT, WIA_INTENT_NONE,
                  WIA_INTENT_IMAGE_TYPE_COLOR | WIA_INTENT_IMAGE_TYPE_GRAYSCALE | WIA_INTENT_IMAGE_TYPE_TEXT |
                      WIA_INTENT_MINIMIZE_SIZE | WIA_INTENT_MAXIMIZE_QUALITY);
    std::vector<std::int64_t> depths, channels, bits;
    // Keeps each value once, in the order the traits list the types.
    auto add = [](std::vector<std::int64_t>& list, std::int64_t v) {
      if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
    };
    for (DataType type : t.dataTypes) {
      add(depths, DepthOf(type));
      add(channels, type == DataType::Color ? 3 : 1);
      add(bits, type == DataType::Threshold ? 1 : 8);
    }
    const DataType type = d.CurrentDataType();
    p.DefineList(WIA_IPA_DEPTH, DepthOf(type), depths);
    p.DefineList(WIA_IPA_CHANNELS_PER_PIXEL, type == DataType::Color ? 3 : 1, channels);
    p.DefineList(WIA_IPA_BITS_PER_CHANNEL, type == DataType::Threshold ? 1 : 8, bits);
    const std::pair<PROPID, PictureControl> controls[] = {{WIA_IPS_BRIGHTNESS, PictureControl::Brightness},
                                                          {WIA_IPS_CONTRAST, PictureControl::Contrast},
                                                          {WIA_IPS_THRESHOLD, PictureControl::Threshold}};
    for (const auto& [id, control] : controls) {
      if (!d.Has(control)) continue;
      const bool threshold = control == PictureControl::Threshold;
      // Defined only for controls the device has: brightness and contrast run -1000..1000,
      // threshold 0..255.
      p.DefineRange(id, d.Get(control), threshold ? 0 : -1000, threshold ? 255 : 1000, 1);
    }
    // Placeholders filled in by Refresh.
    p.Define(WIA_IPA_PIXELS_PER_LINE, PROPVARIANT::Integer(0));
    p.Define(WIA_IPA_NUMBER_OF_LINES, PROPVARIANT::Integer(0));
    p.Define(WIA_IPA_BYTES_PER_LINE, PROPVARIANT::Integer(0));
    p.Define(WIA_IPA_ITEM_SIZE, PROPVARIANT::Integer(0));
    p.Define(WIA_IPA_PLANAR, PROPVARIANT::Integer(0));
    p.Define(WIA_IPA_COMPRESSION, PROPVARIANT::Integer(0));
    p.Define(WIA_IPA_MIN_BUFFER_SIZE, PROPVARIANT::Integer(static_cast<std::int64_t>(state_->bandBytes)));
    p.Define(WIA_IPA_PREFERRED_FORMAT, PROPVARIANT::Clsid(WiaImgFmt_MEMORYBMP));
    // Memory bitmap, BMP and JPEG may be chosen; memory bitmap is the starting format.
    p.DefineClsidList(WIA_IPA_FORMAT, WiaImgFmt_MEMORYBMP, {WiaImgFmt_MEMORYBMP, WiaImgFmt_BMP, WiaImgFmt_JPEG});
    p.DefineList(WIA_IPA_TYMED, TYMED_CALLBACK, {TYMED_CALLBACK, TYMED_MULTIPAGE_CALLBACK});
    p.Define(WIA_IPA_FILENAME_EXTENSION, PROPVARIANT::Text("BMP"));
  }

  void Refresh(PropertyTable& p) override {
    ScannerDevice& d = *state_->device;
    const ScannerTraits& t = d.Traits();
    const int xDpi = d.XResolution(), yDpi = d.YResolution();
    const FrameInches f = d.Frame();
    p.SetInteger(WIA_IPS_XRES, xDpi);
    p.SetInteger(WIA_IPS_YRES, yDpi);
    const LONG bedX = std::max<LONG>(1, Pixels(t.bedWidthInches, xDpi));
    const LONG bedY = std::max<LONG>(1, Pixels(t.bedHeightInches, yDpi));
    // The position stays inside the bed, and the extent stays within 1..remaining bed. With a bed
    // of 8.5 in at 300 dpi (2550 px), a left edge of 8.0 in gives 2400, and a width of 1.0 in (300
    // px) is cut to 150.
    const LONG xPos = std::min(bedX - 1, RoundPixels(f.left, xDpi));
    const LONG yPos = std::min(bedY - 1, RoundPixels(f.top, yDpi));
    const LONG xExtent = std::clamp<LONG>(RoundPixels(f.width, xDpi), 1, bedX - xPos);
    const LONG yExtent = std::clamp<LONG>(RoundPixels(f.height, yDpi), 1, bedY - yPos);
    // The limits move with the position: the widest extent is bedX - xPos.
    p.UpdateRange(WIA_IPS_XPOS, xPos, 0, bedX - 1);
    p.UpdateRange(WIA_IPS_YPOS, yPos, 0, bedY - 1);
    p.UpdateRange(WIA_IPS_XEXTENT, xExtent, 1, bedX - xPos);
    p.UpdateRange(WIA_IPS_YEXTENT, yExtent, 1, bedY - yPos);
    const DataType type = d.CurrentDataType();
    p.SetInteger(WIA_IPA_DATATYPE, static_cast<LONG>(type));
    for (const auto& [id, control] : {std::pair{WIA_IPS_BRIGHTNESS, PictureControl::Brightness},
                                      std::pair{WIA_IPS_CONTRAST, PictureControl::Contrast},
                                      std::pair{WIA_IPS_THRESHOLD, PictureControl::Threshold}})
      if (d.Has(control)) p.SetInteger(id, d.Get(control));
    const LONG depth = DepthOf(type);
    p.SetInteger(WIA_IPA_DEPTH, depth);
    p.SetInteger(WIA_IPA_CHANNELS_PER_PIXEL, type == DataType::Color ? 3 : 1);
    p.SetInteger(WIA_IPA_BITS_PER_CHANNEL, type == DataType::Threshold ? 1 : 8);
    // Describes the page as transferred: 8-bit samples except for bilevel.
    PageFormat format;
    format.width = xExtent;
    format.height = yExtent;
    format.channels = type == DataType::Color ? 3 : 1;
    format.depth = type == DataType::Threshold ? 1 : 8;
    p.SetInteger(WIA_IPA_PIXELS_PER_LINE, xExtent);
    p.SetInteger(WIA_IPA_NUMBER_OF_LINES, yExtent);
    p.SetInteger(WIA_IPA_BYTES_PER_LINE, static_cast<LONG>(format.DibBytesPerRow()));
    const GUID transferFormat = p.ClsidOr(WIA_IPA_FORMAT, WiaImgFmt_MEMORYBMP);
    const bool bmp = transferFormat == WiaImgFmt_BMP, jpeg = transferFormat == WiaImgFmt_JPEG;
    // A BMP adds the file header. A colour memory bitmap of 2550 x 3300 gives 40 + 7652 * 3300 =
    // 25251640 bytes. A page too large for the bitmap fields reports 0.
    const auto prologue = DibPrologue(format, RowOrder::TopDown, bmp);
    // A JPEG page's size is known only once it is compressed.
    p.SetInteger(WIA_IPA_ITEM_SIZE,
                 prologue && !jpeg ? static_cast<LONG>(prologue->size() + format.DibBytesPerRow() * format.height) : 0);
    p.Set(WIA_IPA_FILENAME_EXTENSION, PROPVARIANT::Text(jpeg ? "JPG" : "BMP"));
  }

  HRESULT Apply(PropertyTable& p, const std::vector<PropertyWrite>& writes) override {
    ScannerDevice& d = *state_->device;
    auto written = [&](PROPID id) -> const std::int64_t* {
      for (const auto& [wid, value] : writes)
        if (wid == id) return value.AsInteger();
      return nullptr;
    };
    // Stored straight into the table; Refresh and Transfer read them back from there.
    for (const auto& [id, value] : writes)
      if (id == WIA_IPA_FORMAT || id == WIA_IPA_TYMED) p.Set(id, value);

    // The resolution first: the area is kept in inches, so its pixels follow the new resolution.
    const int oldX = d.XResolution(), oldY = d.YResolution();
    const auto* x = written(WIA_IPS_XRES);
    const auto* y = written(WIA_IPS_YRES);
    // An axis that was not written keeps its current value. A refusal ends the call, while FORMAT
    // and TYMED stay stored.
    if ((x || y) && !d.SetResolution(x ? static_cast<int>(*x) : oldX, y ? static_cast<int>(*y) : oldY))
      return E_INVALIDARG;

    // Each of these names the data type partly; what it leaves open keeps the current choice.
    // Callers set a bilevel page as one bit per channel, one channel and the greyscale intent,
    // so a greyscale intent keeps a bilevel page bilevel.
    const DataType current = d.CurrentDataType();
    std::optional<DataType> wanted;
    // One bit means bilevel; any other value turns bilevel into grey and keeps grey or colour.
    if (const auto* bits = written(WIA_IPA_BITS_PER_CHANNEL))
      wanted = *bits == 1 ? DataType::Threshold : current == DataType::Threshold ? DataType::Grayscale : current;
    // Applies on top of the bits result: 3 means colour, while any other count turns colour into
    // grey and keeps bilevel.
    if (const auto* channels = written(WIA_IPA_CHANNELS_PER_PIXEL)) {
      const DataType base = wanted.value_or(current);
      wanted = *channels == 3 ? DataType::Color : base == DataType::Color ? DataType::Grayscale : base;
    }
    // A depth of 1 means bilevel, 8 means grey, and any other value means colour.
    if (const auto* depth = written(WIA_IPA_DEPTH))
      wanted = *depth == 1 ? DataType::Threshold : *depth == 8 ? DataType::Grayscale : DataType::Color;
    // Bits 1, channels 1 and a greyscale intent stay bilevel, because the greyscale intent only
    // demotes colour.
    if (const auto* intent = written(WIA_IPS_CUR_INTENT)) {
      p.SetInteger(WIA_IPS_CUR_INTENT, *intent);
      const LONG imageType = static_cast<LONG>(*intent) & WIA_INTENT_IMAGE_TYPE_MASK;
      const DataType base = wanted.value_or(current);
      if (imageType == WIA_INTENT_IMAGE_TYPE_COLOR) wanted = DataType::Color;
      if (imageType == WIA_INTENT_IMAGE_TYPE_GRAYSCALE && base == DataType::Color) wanted = DataType::Grayscale;
      if (imageType == WIA_INTENT_IMAGE_TYPE_TEXT) wanted = DataType::Threshold;
    }
    // An explicit data type overrides every inference above.
    if (const auto* type = written(WIA_IPA_DATATYPE)) wanted = static_cast<DataType>(*type);
    // The device is asked only when the type actually changes.
    if (wanted && *wanted != current && !d.SetDataType(*wanted)) return E_INVALIDARG;

    // Any control the device refuses ends the call with E_INVALIDARG.
    for (const auto& [id, control] : {std::pair{WIA_IPS_BRIGHTNESS, PictureControl::Brightness},
                                      std::pair{WIA_IPS_CONTRAST, PictureControl::Contrast},
                                      std::pair{WIA_IPS_THRESHOLD, PictureControl::Threshold}})
      if (const auto* value = written(id))
        if (!d.Set(control, static_cast<int>(*value))) return E_INVALIDARG;

    const auto* xPos = written(WIA_IPS_XPOS);
    const auto* yPos = written(WIA_IPS_YPOS);
    const auto* xExtent = written(WIA_IPS_XEXTENT);
    const auto* yExtent = written(WIA_IPS_YEXTENT);
    if (xPos || yPos || xExtent || yExtent) {
      // Unwritten position and extent values are read back from the table, so it must first hold
      // the pixels at the resolution just set.
      Refresh(p);  // the current pixels at the resolution just set
      const int xDpi = d.XResolution(), yDpi = d.YResolution();
      const ScannerTraits& t = d.Traits();
      const LONG bedX = Pixels(t.bedWidthInches, xDpi), bedY = Pixels(t.bedHeightInches, yDpi);
      auto valueOf = [&](const std::int64_t* written, PROPID id) {
        return static_cast<LONG>(written ? *written : p.IntegerOr(id, 0));
      };
      const LONG left = valueOf(xPos, WIA_IPS_XPOS), top = valueOf(yPos, WIA_IPS_YPOS);
      // A new position moves the area; what no longer fits on the bed is cut off.
      const LONG width = std::min(valueOf(xExtent, WIA_IPS_XEXTENT), bedX - left);
      const LONG height = std::min(valueOf(yExtent, WIA_IPS_YEXTENT), bedY - top);
      if (width < 1 || height < 1) return E_INVALIDARG;
      // Converts pixels back to inches for the device: 2400 px at 300 dpi is 8.0 in.
      const FrameInches frame{static_cast<double>(left) / xDpi, static_cast<double>(top) / yDpi,
                              static_cast<double>(width) / xDpi, static_cast<double>(height) / yDpi};
      if (!d.SetFrame(frame)) return E_INVALIDARG;
    }
    return S_OK;
  }

  bool Transfers() const override { return true; }

  HRESULT Transfer(ServiceItem& item, const WIA_DATA_TRANSFER_INFO& info, IWiaDataCallback* callback) override {
    PropertyTable& p = item.Properties();
    ScanRequest request;
    // Uses the format and tymed that Apply stored, with defaults if they are missing.
    request.format = p.ClsidOr(WIA_IPA_FORMAT, WiaImgFmt_MEMORYBMP);
    request.multiPage = p.IntegerOr(WIA_IPA_TYMED, TYMED_CALLBACK) == TYMED_MULTIPAGE_CALLBACK;
    request.pages = state_->pages;
    // An 0-byte buffer size from the caller falls back to the shared band size.
    request.bandBytes = info.ulBufferSize > 0 ? info.ulBufferSize : state_->bandBytes;
    return TransferScannerPages(*state_->device, request, callback);
  }

 private:
  std::shared_ptr<ScannerState> state_;
};

}  // namespace

// All read-only; the description repeats the name.
void DefineDeviceInfo(PropertyTable& p, const DeviceIdentity& identity) {
  p.Define(WIA_DIP_DEV_ID, PROPVARIANT::Text(identity.id));
  p.Define(WIA_DIP_DEV_NAME, PROPVARIANT::Text(identity.name));
  p.Define(WIA_DIP_DEV_DESC, PROPVARIANT::Text(identity.name));
  p.Define(WIA_DIP_DEV_TYPE, PROPVARIANT::Integer(identity.type));
  p.Define(WIA_DIP_VEND_DESC, PROPVARIANT::Text(identity.vendor));
  p.Define(WIA_DIP_PORT_NAME, PROPVARIANT::Text(identity.port));
  p.Define(WIA_DIP_SERVER_NAME, PROPVARIANT::Text(kServerName));
  p.Define(WIA_DIP_DRIVER_VERSION, PROPVARIANT::Text(kDriverVersion));
  p.Define(WIA_DIP_WIA_VERSION, PROPVARIANT::Text("2.0"));
}

// References are kept before each behaviour moves into its item, because Define needs the item's
// property table. The root gets the device info first, then the image item is added as its only
// child.
WiaPtr<ServiceItem> BuildScannerTree(const DeviceIdentity& identity, std::shared_ptr<ScannerState> state) {
  auto rootBehaviour = std::make_unique<ScannerRoot>(state);
  ScannerRoot& root = *rootBehaviour;
  auto rootItem =
      ServiceItem::Create(WiaItemTypeRoot | WiaItemTypeFolder | WiaItemTypeDevice, "Root", std::move(rootBehaviour));
  DefineDeviceInfo(rootItem->Properties(), identity);
  root.Define(rootItem->Properties());

  auto imageBehaviour = std::make_unique<ScannerImage>(state);
  ScannerImage& image = *imageBehaviour;
  auto top = ServiceItem::Create(WiaItemTypeImage | WiaItemTypeFile, "Top", std::move(imageBehaviour));
  image.Define(top->Properties());
  rootItem->AddChild(top);
  return rootItem;
}

}  // namespace wiaservice
