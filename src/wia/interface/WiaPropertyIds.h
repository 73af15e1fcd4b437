// The standard WIA property ids and the values of the properties the engine and the device
// service agree on, with the numbers of the published headers.
#pragma once

#include "wia/interface/WiaCom.h"

namespace wia {

// The first id of each range (WriteMultiple takes WIA_IPA_FIRST as its first name id).
inline constexpr PROPID WIA_DIP_FIRST = 2;
inline constexpr PROPID WIA_IPA_FIRST = 4098;

// Device information (the device-info storage of EnumDeviceInfo, and the root item).
inline constexpr PROPID WIA_DIP_DEV_ID = 2;
inline constexpr PROPID WIA_DIP_VEND_DESC = 3;
inline constexpr PROPID WIA_DIP_DEV_DESC = 4;
inline constexpr PROPID WIA_DIP_DEV_TYPE = 5;
inline constexpr PROPID WIA_DIP_PORT_NAME = 6;
inline constexpr PROPID WIA_DIP_DEV_NAME = 7;
inline constexpr PROPID WIA_DIP_SERVER_NAME = 8;
inline constexpr PROPID WIA_DIP_REMOTE_DEV_ID = 9;
inline constexpr PROPID WIA_DIP_UI_CLSID = 10;
inline constexpr PROPID WIA_DIP_HW_CONFIG = 11;
inline constexpr PROPID WIA_DIP_BAUDRATE = 12;
inline constexpr PROPID WIA_DIP_STI_GEN_CAPABILITIES = 13;
inline constexpr PROPID WIA_DIP_WIA_VERSION = 14;
inline constexpr PROPID WIA_DIP_DRIVER_VERSION = 15;
inline constexpr PROPID WIA_DIP_PNP_ID = 16;
inline constexpr PROPID WIA_DIP_STI_DRIVER_VERSION = 17;

// Device properties of every device.
inline constexpr PROPID WIA_DPA_FIRMWARE_VERSION = 1026;
inline constexpr PROPID WIA_DPA_CONNECT_STATUS = 1027;
inline constexpr PROPID WIA_DPA_DEVICE_TIME = 1028;

// Camera device properties.
inline constexpr PROPID WIA_DPC_PICTURES_TAKEN = 2050;
inline constexpr PROPID WIA_DPC_PICTURES_REMAINING = 2051;

// Scanner device properties. Bed and sheet sizes are in thousandths of an inch.
inline constexpr PROPID WIA_DPS_HORIZONTAL_BED_SIZE = 3074;
inline constexpr PROPID WIA_DPS_VERTICAL_BED_SIZE = 3075;
inline constexpr PROPID WIA_DPS_HORIZONTAL_SHEET_FEED_SIZE = 3076;
inline constexpr PROPID WIA_DPS_VERTICAL_SHEET_FEED_SIZE = 3077;
inline constexpr PROPID WIA_DPS_SHEET_FEED_REGISTRATION = 3078;
inline constexpr PROPID WIA_DPS_HORIZONTAL_BED_REGISTRATION = 3079;
inline constexpr PROPID WIA_DPS_VERTICAL_BED_REGISTRATION = 3080;
inline constexpr PROPID WIA_DPS_DOCUMENT_HANDLING_CAPABILITIES = 3086;
inline constexpr PROPID WIA_DPS_DOCUMENT_HANDLING_STATUS = 3087;
inline constexpr PROPID WIA_DPS_DOCUMENT_HANDLING_SELECT = 3088;
inline constexpr PROPID WIA_DPS_DOCUMENT_HANDLING_CAPACITY = 3089;
inline constexpr PROPID WIA_DPS_OPTICAL_XRES = 3090;
inline constexpr PROPID WIA_DPS_OPTICAL_YRES = 3091;
inline constexpr PROPID WIA_DPS_PAGES = 3096;
inline constexpr PROPID WIA_DPS_PAGE_SIZE = 3097;
inline constexpr PROPID WIA_DPS_PAGE_WIDTH = 3098;
inline constexpr PROPID WIA_DPS_PAGE_HEIGHT = 3099;
inline constexpr PROPID WIA_DPS_PREVIEW = 3100;
inline constexpr PROPID WIA_DPS_SHOW_PREVIEW_CONTROL = 3103;

// Item properties of every item.
inline constexpr PROPID WIA_IPA_ITEM_NAME = 4098;
inline constexpr PROPID WIA_IPA_FULL_ITEM_NAME = 4099;
inline constexpr PROPID WIA_IPA_ITEM_TIME = 4100;
inline constexpr PROPID WIA_IPA_ITEM_FLAGS = 4101;
inline constexpr PROPID WIA_IPA_ACCESS_RIGHTS = 4102;
inline constexpr PROPID WIA_IPA_DATATYPE = 4103;
inline constexpr PROPID WIA_IPA_DEPTH = 4104;
inline constexpr PROPID WIA_IPA_PREFERRED_FORMAT = 4105;
inline constexpr PROPID WIA_IPA_FORMAT = 4106;
inline constexpr PROPID WIA_IPA_COMPRESSION = 4107;
inline constexpr PROPID WIA_IPA_TYMED = 4108;
inline constexpr PROPID WIA_IPA_CHANNELS_PER_PIXEL = 4109;
inline constexpr PROPID WIA_IPA_BITS_PER_CHANNEL = 4110;
inline constexpr PROPID WIA_IPA_PLANAR = 4111;
inline constexpr PROPID WIA_IPA_PIXELS_PER_LINE = 4112;
inline constexpr PROPID WIA_IPA_BYTES_PER_LINE = 4113;
inline constexpr PROPID WIA_IPA_NUMBER_OF_LINES = 4114;
inline constexpr PROPID WIA_IPA_ITEM_SIZE = 4116;
inline constexpr PROPID WIA_IPA_MIN_BUFFER_SIZE = 4118;
inline constexpr PROPID WIA_IPA_FILENAME_EXTENSION = 4123;

// Camera item properties. The thumbnail is a byte vector of bottom-up 24-bit rows, each padded
// to a multiple of 4 bytes.
inline constexpr PROPID WIA_IPC_THUMBNAIL = 5122;
inline constexpr PROPID WIA_IPC_THUMB_WIDTH = 5123;
inline constexpr PROPID WIA_IPC_THUMB_HEIGHT = 5124;

// Scanner item properties. Positions and extents are in pixels at the current resolution.
inline constexpr PROPID WIA_IPS_CUR_INTENT = 6146;
inline constexpr PROPID WIA_IPS_XRES = 6147;
inline constexpr PROPID WIA_IPS_YRES = 6148;
inline constexpr PROPID WIA_IPS_XPOS = 6149;
inline constexpr PROPID WIA_IPS_YPOS = 6150;
inline constexpr PROPID WIA_IPS_XEXTENT = 6151;
inline constexpr PROPID WIA_IPS_YEXTENT = 6152;
inline constexpr PROPID WIA_IPS_PHOTOMETRIC_INTERP = 6153;
inline constexpr PROPID WIA_IPS_BRIGHTNESS = 6154;
inline constexpr PROPID WIA_IPS_CONTRAST = 6155;
inline constexpr PROPID WIA_IPS_ORIENTATION = 6156;
inline constexpr PROPID WIA_IPS_ROTATION = 6157;
inline constexpr PROPID WIA_IPS_MIRROR = 6158;
inline constexpr PROPID WIA_IPS_THRESHOLD = 6159;
inline constexpr PROPID WIA_IPS_INVERT = 6160;
inline constexpr PROPID WIA_IPS_WARM_UP_TIME = 6161;

// Property attribute flags (GetPropertyAttributes).
inline constexpr ULONG WIA_PROP_READ = 0x01;
inline constexpr ULONG WIA_PROP_WRITE = 0x02;
inline constexpr ULONG WIA_PROP_RW = WIA_PROP_READ | WIA_PROP_WRITE;
inline constexpr ULONG WIA_PROP_SYNC_REQUIRED = 0x04;
inline constexpr ULONG WIA_PROP_NONE = 0x08;
inline constexpr ULONG WIA_PROP_RANGE = 0x10;
inline constexpr ULONG WIA_PROP_LIST = 0x20;
inline constexpr ULONG WIA_PROP_FLAG = 0x40;
inline constexpr ULONG WIA_PROP_CACHEABLE = 0x10000;

// Layout of the attribute value vectors. Range: min, nominal, max, step. List (integers): count,
// nominal, then the count values. List (class ids): the values only. Flag: nominal, then the
// valid bits.
inline constexpr int WIA_RANGE_MIN = 0;
inline constexpr int WIA_RANGE_NOM = 1;
inline constexpr int WIA_RANGE_MAX = 2;
inline constexpr int WIA_RANGE_STEP = 3;
inline constexpr int WIA_RANGE_NUM_ELEMS = 4;
inline constexpr int WIA_LIST_COUNT = 0;
inline constexpr int WIA_LIST_NOM = 1;
inline constexpr int WIA_LIST_VALUES = 2;
inline constexpr int WIA_FLAG_NOM = 0;
inline constexpr int WIA_FLAG_VALUES = 1;

// Item type flags (GetItemType).
inline constexpr LONG WiaItemTypeFree = 0;
inline constexpr LONG WiaItemTypeImage = 0x00000001;
inline constexpr LONG WiaItemTypeFile = 0x00000002;
inline constexpr LONG WiaItemTypeFolder = 0x00000004;
inline constexpr LONG WiaItemTypeRoot = 0x00000008;
inline constexpr LONG WiaItemTypeAnalyze = 0x00000010;
inline constexpr LONG WiaItemTypeAudio = 0x00000020;
inline constexpr LONG WiaItemTypeDevice = 0x00000040;
inline constexpr LONG WiaItemTypeDeleted = 0x00000080;
inline constexpr LONG WiaItemTypeDisconnected = 0x00000100;
inline constexpr LONG WiaItemTypeHPanorama = 0x00000200;
inline constexpr LONG WiaItemTypeVPanorama = 0x00000400;
inline constexpr LONG WiaItemTypeBurst = 0x00000800;
inline constexpr LONG WiaItemTypeStorage = 0x00001000;
inline constexpr LONG WiaItemTypeTransfer = 0x00002000;
inline constexpr LONG WiaItemTypeGenerated = 0x00004000;
inline constexpr LONG WiaItemTypeHasAttachments = 0x00008000;
inline constexpr LONG WiaItemTypeVideo = 0x00010000;
inline constexpr LONG WiaItemTypeTwainCapabilityPassThrough = 0x00020000;
inline constexpr LONG WiaItemTypeRemoved = static_cast<LONG>(0x80000000u);
inline constexpr LONG WiaItemTypeMask = static_cast<LONG>(0x8003FFFFu);

// Device types: WIA_DIP_DEV_TYPE carries the type in its high word (the low word is a subtype).
inline constexpr LONG StiDeviceTypeDefault = 0;
inline constexpr LONG StiDeviceTypeScanner = 1;
inline constexpr LONG StiDeviceTypeDigitalCamera = 2;
inline constexpr LONG StiDeviceTypeStreamingVideo = 3;
constexpr LONG GET_STIDEVICE_TYPE(LONG devType) {
  return static_cast<LONG>((static_cast<ULONG>(devType) >> 16) & 0xFFFF);
}
constexpr LONG MAKE_STIDEVICE_TYPE(LONG type, LONG subtype) {
  return static_cast<LONG>((static_cast<ULONG>(type) << 16) | (static_cast<ULONG>(subtype) & 0xFFFF));
}

// Flags of the device manager and item calls.
inline constexpr LONG WIA_DEVINFO_ENUM_LOCAL = 0x10;
inline constexpr LONG WIA_SELECT_DEVICE_NODEFAULT = 0x1;
inline constexpr LONG WIA_DEVICE_DIALOG_SINGLE_IMAGE = 0x2;
inline constexpr LONG WIA_DEVICE_DIALOG_USE_COMMON_UI = 0x4;
inline constexpr LONG WIA_REGISTER_EVENT_CALLBACK = 0x1;
inline constexpr LONG WIA_UNREGISTER_EVENT_CALLBACK = 0x2;

// WIA_IPA_TYMED: transfer media.
inline constexpr LONG TYMED_FILE = 2;
inline constexpr LONG TYMED_CALLBACK = 128;
inline constexpr LONG TYMED_MULTIPAGE_FILE = 256;
inline constexpr LONG TYMED_MULTIPAGE_CALLBACK = 512;

// WIA_IPA_DATATYPE.
inline constexpr LONG WIA_DATA_THRESHOLD = 0;
inline constexpr LONG WIA_DATA_DITHER = 1;
inline constexpr LONG WIA_DATA_GRAYSCALE = 2;
inline constexpr LONG WIA_DATA_COLOR = 3;

// WIA_IPS_CUR_INTENT: an image type in the low bits, size/quality wishes above.
inline constexpr LONG WIA_INTENT_NONE = 0x0;
inline constexpr LONG WIA_INTENT_IMAGE_TYPE_COLOR = 0x1;
inline constexpr LONG WIA_INTENT_IMAGE_TYPE_GRAYSCALE = 0x2;
inline constexpr LONG WIA_INTENT_IMAGE_TYPE_TEXT = 0x4;
inline constexpr LONG WIA_INTENT_IMAGE_TYPE_MASK = 0xF;
inline constexpr LONG WIA_INTENT_MINIMIZE_SIZE = 0x10000;
inline constexpr LONG WIA_INTENT_MAXIMIZE_QUALITY = 0x20000;

// WIA_DPS_DOCUMENT_HANDLING_SELECT.
inline constexpr LONG FEEDER = 0x001;
inline constexpr LONG FLATBED = 0x002;
inline constexpr LONG DUPLEX = 0x004;
inline constexpr LONG FRONT_FIRST = 0x008;
inline constexpr LONG BACK_FIRST = 0x010;
inline constexpr LONG FRONT_ONLY = 0x020;
inline constexpr LONG BACK_ONLY = 0x040;
inline constexpr LONG NEXT_PAGE = 0x080;
inline constexpr LONG PREFEED = 0x100;
inline constexpr LONG AUTO_ADVANCE = 0x200;

// WIA_DPS_DOCUMENT_HANDLING_STATUS.
inline constexpr LONG FEED_READY = 0x01;
inline constexpr LONG FLAT_READY = 0x02;
inline constexpr LONG DUP_READY = 0x04;
inline constexpr LONG FLAT_COVER_UP = 0x08;
inline constexpr LONG PATH_COVER_UP = 0x10;
inline constexpr LONG PAPER_JAM = 0x20;

// WIA_DPS_DOCUMENT_HANDLING_CAPABILITIES.
inline constexpr LONG FEED = 0x01;
inline constexpr LONG FLAT = 0x02;
inline constexpr LONG DUP = 0x04;
inline constexpr LONG DETECT_FLAT = 0x08;
inline constexpr LONG DETECT_SCAN = 0x10;
inline constexpr LONG DETECT_FEED = 0x20;
inline constexpr LONG DETECT_DUP = 0x40;
inline constexpr LONG DETECT_FEED_AVAIL = 0x80;
inline constexpr LONG DETECT_DUP_AVAIL = 0x100;

// WIA_DPS_PAGES: 0 means every page the feeder holds.
inline constexpr LONG ALL_PAGES = 0;

}  // namespace wia
