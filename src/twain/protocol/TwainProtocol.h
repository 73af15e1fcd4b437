// The TWAIN protocol as the manager, its sources and the engine exchange it: its numbers and
// its structures, laid out for 64-bit Linux (packed to 2 bytes, 32-bit integers 4 bytes wide,
// handles and memory references pointer-sized). The asserts at the end pin the layout that
// foreign sources and managers expect, so a change of packing or of a type width cannot slip
// through.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Basic types -------------------------------------------------------------------------
using TW_INT8 = std::int8_t;
using TW_INT16 = std::int16_t;
using TW_INT32 = std::int32_t;
using TW_UINT8 = std::uint8_t;
using TW_UINT16 = std::uint16_t;
using TW_UINT32 = std::uint32_t;
using TW_BOOL = std::uint16_t;
using TW_HANDLE = void*;
using TW_MEMREF = void*;
using TW_UINTPTR = std::uintptr_t;
using TW_STR32 = char[34];
using TW_STR64 = char[66];
using TW_STR128 = char[130];
using TW_STR255 = char[256];

// ---- Data groups and supported-group flags -------------------------------------------------
inline constexpr TW_UINT32 DG_CONTROL = 0x0001;
// Data groups are single bits, so TW_IDENTITY.SupportedGroups can list several at once: DG_CONTROL
// with DG_IMAGE gives 0x0003.
inline constexpr TW_UINT32 DG_IMAGE = 0x0002;
inline constexpr TW_UINT32 DG_AUDIO = 0x0004;
// The DF_ flags share the SupportedGroups word but sit in its high bits, clear of every group bit
// under DG_MASK.
inline constexpr TW_UINT32 DF_DSM2 = 0x10000000;
inline constexpr TW_UINT32 DF_APP2 = 0x20000000;
inline constexpr TW_UINT32 DF_DS2 = 0x40000000;
// Reduces SupportedGroups to its group bits: 0x20000003 & DG_MASK is 0x0003, which drops DF_APP2.
inline constexpr TW_UINT32 DG_MASK = 0xFFFF;

// ---- Data argument types ---------------------------------------------------------------------
inline constexpr TW_UINT16 DAT_NULL = 0x0000;
// A DAT_ code names the structure passed as the data argument of an entry call; the image-group
// structures here run from 0x0101 to 0x0105.
inline constexpr TW_UINT16 DAT_CAPABILITY = 0x0001;
inline constexpr TW_UINT16 DAT_EVENT = 0x0002;
inline constexpr TW_UINT16 DAT_IDENTITY = 0x0003;
inline constexpr TW_UINT16 DAT_PARENT = 0x0004;
inline constexpr TW_UINT16 DAT_PENDINGXFERS = 0x0005;
inline constexpr TW_UINT16 DAT_SETUPMEMXFER = 0x0006;
inline constexpr TW_UINT16 DAT_SETUPFILEXFER = 0x0007;
inline constexpr TW_UINT16 DAT_STATUS = 0x0008;
inline constexpr TW_UINT16 DAT_USERINTERFACE = 0x0009;
inline constexpr TW_UINT16 DAT_XFERGROUP = 0x000a;
inline constexpr TW_UINT16 DAT_CUSTOMDSDATA = 0x000c;
inline constexpr TW_UINT16 DAT_DEVICEEVENT = 0x000d;
// DAT_CALLBACK carries TW_CALLBACK with a 32-bit RefCon; DAT_CALLBACK2 carries TW_CALLBACK2, whose
// RefCon is pointer-wide.
inline constexpr TW_UINT16 DAT_CALLBACK = 0x0010;
inline constexpr TW_UINT16 DAT_STATUSUTF8 = 0x0011;
inline constexpr TW_UINT16 DAT_CALLBACK2 = 0x0012;
inline constexpr TW_UINT16 DAT_IMAGEINFO = 0x0101;
inline constexpr TW_UINT16 DAT_IMAGELAYOUT = 0x0102;
inline constexpr TW_UINT16 DAT_IMAGEMEMXFER = 0x0103;
inline constexpr TW_UINT16 DAT_IMAGENATIVEXFER = 0x0104;
inline constexpr TW_UINT16 DAT_IMAGEFILEXFER = 0x0105;
// Pairs with TW_ENTRYPOINT below, which holds the manager's entry and memory functions.
inline constexpr TW_UINT16 DAT_ENTRYPOINT = 0x0403;

// ---- Messages -----------------------------------------------------------------------------
inline constexpr TW_UINT16 MSG_NULL = 0x0000;
// The high byte groups the messages: 0x00 capability operations, 0x01 notifications from a source,
// 0x03 manager open and close, 0x04 source open, close and selection, 0x05 enabling, 0x06 event
// handling, 0x07 ending transfers, and 0x09 callback registration.
inline constexpr TW_UINT16 MSG_GET = 0x0001;
inline constexpr TW_UINT16 MSG_GETCURRENT = 0x0002;
inline constexpr TW_UINT16 MSG_GETDEFAULT = 0x0003;
inline constexpr TW_UINT16 MSG_GETFIRST = 0x0004;
inline constexpr TW_UINT16 MSG_GETNEXT = 0x0005;
inline constexpr TW_UINT16 MSG_SET = 0x0006;
inline constexpr TW_UINT16 MSG_RESET = 0x0007;
inline constexpr TW_UINT16 MSG_QUERYSUPPORT = 0x0008;
// These four notifications come from the source, either in TW_EVENT.TWMessage or through a
// registered callback; they are not sent to it.
inline constexpr TW_UINT16 MSG_XFERREADY = 0x0101;
inline constexpr TW_UINT16 MSG_CLOSEDSREQ = 0x0102;
inline constexpr TW_UINT16 MSG_CLOSEDSOK = 0x0103;
inline constexpr TW_UINT16 MSG_DEVICEEVENT = 0x0104;
// Opening and closing the manager go with DAT_PARENT.
inline constexpr TW_UINT16 MSG_OPENDSM = 0x0301;
inline constexpr TW_UINT16 MSG_CLOSEDSM = 0x0302;
inline constexpr TW_UINT16 MSG_OPENDS = 0x0401;
inline constexpr TW_UINT16 MSG_CLOSEDS = 0x0402;
inline constexpr TW_UINT16 MSG_USERSELECT = 0x0403;
inline constexpr TW_UINT16 MSG_DISABLEDS = 0x0501;
inline constexpr TW_UINT16 MSG_ENABLEDS = 0x0502;
// A source reports through CAP_ENABLEDSUIONLY whether it accepts this message.
inline constexpr TW_UINT16 MSG_ENABLEDSUIONLY = 0x0503;
inline constexpr TW_UINT16 MSG_PROCESSEVENT = 0x0601;
inline constexpr TW_UINT16 MSG_ENDXFER = 0x0701;
inline constexpr TW_UINT16 MSG_STOPFEEDER = 0x0702;
inline constexpr TW_UINT16 MSG_REGISTER_CALLBACK = 0x0902;

// ---- Return codes -------------------------------------------------------------------------
inline constexpr TW_UINT16 TWRC_SUCCESS = 0;
// Every entry call returns one of these codes. After TWRC_FAILURE, a DAT_STATUS query gives the
// condition code in TW_STATUS.
inline constexpr TW_UINT16 TWRC_FAILURE = 1;
inline constexpr TW_UINT16 TWRC_CHECKSTATUS = 2;
inline constexpr TW_UINT16 TWRC_CANCEL = 3;
// TWRC_DSEVENT and TWRC_NOTDSEVENT answer MSG_PROCESSEVENT: they say whether the source consumed
// the event.
inline constexpr TW_UINT16 TWRC_DSEVENT = 4;
inline constexpr TW_UINT16 TWRC_NOTDSEVENT = 5;
inline constexpr TW_UINT16 TWRC_XFERDONE = 6;
// Ends a walk that uses MSG_GETFIRST and MSG_GETNEXT.
inline constexpr TW_UINT16 TWRC_ENDOFLIST = 7;
inline constexpr TW_UINT16 TWRC_INFONOTSUPPORTED = 8;
inline constexpr TW_UINT16 TWRC_DATANOTAVAILABLE = 9;

// ---- Condition codes ------------------------------------------------------------------------
inline constexpr TW_UINT16 TWCC_SUCCESS = 0;
// Condition codes fill TW_STATUS.ConditionCode. TWCC_SUCCESS is zero, so a zeroed TW_STATUS reads
// as success.
inline constexpr TW_UINT16 TWCC_BUMMER = 1;
inline constexpr TW_UINT16 TWCC_LOWMEMORY = 2;
inline constexpr TW_UINT16 TWCC_NODS = 3;
inline constexpr TW_UINT16 TWCC_MAXCONNECTIONS = 4;
inline constexpr TW_UINT16 TWCC_OPERATIONERROR = 5;
inline constexpr TW_UINT16 TWCC_BADCAP = 6;
inline constexpr TW_UINT16 TWCC_BADPROTOCOL = 9;
inline constexpr TW_UINT16 TWCC_BADVALUE = 10;
inline constexpr TW_UINT16 TWCC_SEQERROR = 11;
inline constexpr TW_UINT16 TWCC_BADDEST = 12;
inline constexpr TW_UINT16 TWCC_CAPUNSUPPORTED = 13;
inline constexpr TW_UINT16 TWCC_CAPBADOPERATION = 14;
inline constexpr TW_UINT16 TWCC_CAPSEQERROR = 15;
inline constexpr TW_UINT16 TWCC_DENIED = 16;
inline constexpr TW_UINT16 TWCC_FILEEXISTS = 17;
inline constexpr TW_UINT16 TWCC_FILENOTFOUND = 18;
inline constexpr TW_UINT16 TWCC_NOTEMPTY = 19;
// From TWCC_PAPERJAM on, the codes name device and media conditions rather than protocol errors.
inline constexpr TW_UINT16 TWCC_PAPERJAM = 20;
inline constexpr TW_UINT16 TWCC_PAPERDOUBLEFEED = 21;
inline constexpr TW_UINT16 TWCC_FILEWRITEERROR = 22;
inline constexpr TW_UINT16 TWCC_CHECKDEVICEONLINE = 23;
inline constexpr TW_UINT16 TWCC_INTERLOCK = 24;
inline constexpr TW_UINT16 TWCC_DAMAGEDCORNER = 25;
inline constexpr TW_UINT16 TWCC_FOCUSERROR = 26;
inline constexpr TW_UINT16 TWCC_DOCTOOLIGHT = 27;
inline constexpr TW_UINT16 TWCC_DOCTOODARK = 28;
inline constexpr TW_UINT16 TWCC_NOMEDIA = 29;

// ---- Container types and "don't care" values ----------------------------------------------
inline constexpr TW_UINT16 TWON_ARRAY = 3;
// The container type goes in TW_CAPABILITY.ConType. It says which of TW_ARRAY, TW_ENUMERATION,
// TW_ONEVALUE or TW_RANGE hContainer holds.
inline constexpr TW_UINT16 TWON_ENUMERATION = 4;
inline constexpr TW_UINT16 TWON_ONEVALUE = 5;
inline constexpr TW_UINT16 TWON_RANGE = 6;
// Each don't-care value has all bits set at the width of the field it fills: 8, 16 or 32 bits.
inline constexpr TW_UINT8 TWON_DONTCARE8 = 0xff;
inline constexpr TW_UINT16 TWON_DONTCARE16 = 0xffff;
inline constexpr TW_UINT32 TWON_DONTCARE32 = 0xffffffff;

// ---- Item types -----------------------------------------------------------------------------
inline constexpr TW_UINT16 TWTY_INT8 = 0x0000;
// These codes go in the ItemType field of each container and select the item width through
// TwainItemSize.
inline constexpr TW_UINT16 TWTY_INT16 = 0x0001;
inline constexpr TW_UINT16 TWTY_INT32 = 0x0002;
inline constexpr TW_UINT16 TWTY_UINT8 = 0x0003;
inline constexpr TW_UINT16 TWTY_UINT16 = 0x0004;
inline constexpr TW_UINT16 TWTY_UINT32 = 0x0005;
inline constexpr TW_UINT16 TWTY_BOOL = 0x0006;
inline constexpr TW_UINT16 TWTY_FIX32 = 0x0007;
inline constexpr TW_UINT16 TWTY_FRAME = 0x0008;
inline constexpr TW_UINT16 TWTY_STR32 = 0x0009;
inline constexpr TW_UINT16 TWTY_STR64 = 0x000a;
inline constexpr TW_UINT16 TWTY_STR128 = 0x000b;
inline constexpr TW_UINT16 TWTY_STR255 = 0x000c;
inline constexpr TW_UINT16 TWTY_STR1024 = 0x000d;
inline constexpr TW_UINT16 TWTY_HANDLE = 0x000f;

// ---- Capability operations (MSG_QUERYSUPPORT answer bits) -----------------------------------
inline constexpr TW_INT32 TWQC_GET = 0x0001;
// The answer to MSG_QUERYSUPPORT ORs these bits together: a capability that can be both read and
// set reports TWQC_GET | TWQC_SET = 0x0003.
inline constexpr TW_INT32 TWQC_SET = 0x0002;
inline constexpr TW_INT32 TWQC_GETDEFAULT = 0x0004;
inline constexpr TW_INT32 TWQC_GETCURRENT = 0x0008;
inline constexpr TW_INT32 TWQC_RESET = 0x0010;

// ---- Capabilities -----------------------------------------------------------------------------
inline constexpr TW_UINT16 CAP_XFERCOUNT = 0x0001;
// Each capability code goes in TW_CAPABILITY.Cap. The CAP_ codes run from 0x1000 and the ICAP_
// codes from 0x1100, apart from a few low codes below 0x0200.
inline constexpr TW_UINT16 ICAP_COMPRESSION = 0x0100;
inline constexpr TW_UINT16 ICAP_PIXELTYPE = 0x0101;
inline constexpr TW_UINT16 ICAP_UNITS = 0x0102;
inline constexpr TW_UINT16 ICAP_XFERMECH = 0x0103;
inline constexpr TW_UINT16 CAP_AUTHOR = 0x1000;
inline constexpr TW_UINT16 CAP_CAPTION = 0x1001;
inline constexpr TW_UINT16 CAP_FEEDERENABLED = 0x1002;
inline constexpr TW_UINT16 CAP_FEEDERLOADED = 0x1003;
inline constexpr TW_UINT16 CAP_TIMEDATE = 0x1004;
// Its value is an array of the capability codes the source supports.
inline constexpr TW_UINT16 CAP_SUPPORTEDCAPS = 0x1005;
inline constexpr TW_UINT16 CAP_AUTOFEED = 0x1007;
inline constexpr TW_UINT16 CAP_INDICATORS = 0x100b;
inline constexpr TW_UINT16 CAP_PAPERDETECTABLE = 0x100d;
inline constexpr TW_UINT16 CAP_UICONTROLLABLE = 0x100e;
inline constexpr TW_UINT16 CAP_DEVICEONLINE = 0x100f;
inline constexpr TW_UINT16 CAP_AUTOSCAN = 0x1010;
inline constexpr TW_UINT16 CAP_DUPLEX = 0x1012;
inline constexpr TW_UINT16 CAP_DUPLEXENABLED = 0x1013;
inline constexpr TW_UINT16 CAP_ENABLEDSUIONLY = 0x1014;
inline constexpr TW_UINT16 CAP_CUSTOMDSDATA = 0x1015;
inline constexpr TW_UINT16 ICAP_AUTOBRIGHT = 0x1100;
inline constexpr TW_UINT16 ICAP_BRIGHTNESS = 0x1101;
inline constexpr TW_UINT16 ICAP_CONTRAST = 0x1103;
inline constexpr TW_UINT16 ICAP_FILTER = 0x1106;
inline constexpr TW_UINT16 ICAP_GAMMA = 0x1108;
inline constexpr TW_UINT16 ICAP_HIGHLIGHT = 0x110a;
inline constexpr TW_UINT16 ICAP_IMAGEFILEFORMAT = 0x110c;
inline constexpr TW_UINT16 ICAP_ORIENTATION = 0x1110;
inline constexpr TW_UINT16 ICAP_PHYSICALWIDTH = 0x1111;
inline constexpr TW_UINT16 ICAP_PHYSICALHEIGHT = 0x1112;
inline constexpr TW_UINT16 ICAP_SHADOW = 0x1113;
inline constexpr TW_UINT16 ICAP_XNATIVERESOLUTION = 0x1116;
inline constexpr TW_UINT16 ICAP_YNATIVERESOLUTION = 0x1117;
// Resolutions are FIX32 values, so they travel in the item slot through Fix32ToItem.
inline constexpr TW_UINT16 ICAP_XRESOLUTION = 0x1118;
inline constexpr TW_UINT16 ICAP_YRESOLUTION = 0x1119;
inline constexpr TW_UINT16 ICAP_PIXELFLAVOR = 0x111f;
inline constexpr TW_UINT16 ICAP_PLANARCHUNKY = 0x1120;
inline constexpr TW_UINT16 ICAP_ROTATION = 0x1121;
inline constexpr TW_UINT16 ICAP_SUPPORTEDSIZES = 0x1122;
inline constexpr TW_UINT16 ICAP_THRESHOLD = 0x1123;
inline constexpr TW_UINT16 ICAP_XSCALING = 0x1124;
inline constexpr TW_UINT16 ICAP_YSCALING = 0x1125;
inline constexpr TW_UINT16 ICAP_BITDEPTH = 0x112b;
inline constexpr TW_UINT16 ICAP_UNDEFINEDIMAGESIZE = 0x112d;
inline constexpr TW_UINT16 ICAP_AUTODISCARDBLANKPAGES = 0x1134;
inline constexpr TW_UINT16 ICAP_AUTOMATICBORDERDETECTION = 0x1150;
inline constexpr TW_UINT16 ICAP_AUTOMATICDESKEW = 0x1151;
inline constexpr TW_UINT16 ICAP_AUTOMATICROTATE = 0x1152;

// ---- Capability values ----------------------------------------------------------------------
inline constexpr TW_UINT16 TWPT_BW = 0;
// Values of ICAP_PIXELTYPE.
inline constexpr TW_UINT16 TWPT_GRAY = 1;
inline constexpr TW_UINT16 TWPT_RGB = 2;
inline constexpr TW_UINT16 TWPT_PALETTE = 3;

// Values of ICAP_PIXELFLAVOR.
inline constexpr TW_UINT16 TWPF_CHOCOLATE = 0;  // a zero pixel is the darkest shade
inline constexpr TW_UINT16 TWPF_VANILLA = 1;    // a zero pixel is the lightest shade

// Values of ICAP_PLANARCHUNKY.
inline constexpr TW_UINT16 TWPC_CHUNKY = 0;
inline constexpr TW_UINT16 TWPC_PLANAR = 1;

// Value of ICAP_COMPRESSION for uncompressed data.
inline constexpr TW_UINT16 TWCP_NONE = 0;

// Values of ICAP_XFERMECH. They choose between native, file (TW_SETUPFILEXFER) and memory
// (TW_SETUPMEMXFER and TW_IMAGEMEMXFER) transfers.
inline constexpr TW_UINT16 TWSX_NATIVE = 0;
inline constexpr TW_UINT16 TWSX_FILE = 1;
inline constexpr TW_UINT16 TWSX_MEMORY = 2;

// Values of ICAP_IMAGEFILEFORMAT, which also fill TW_SETUPFILEXFER.Format.
inline constexpr TW_UINT16 TWFF_TIFF = 0;
inline constexpr TW_UINT16 TWFF_PICT = 1;
inline constexpr TW_UINT16 TWFF_BMP = 2;
inline constexpr TW_UINT16 TWFF_XBM = 3;
inline constexpr TW_UINT16 TWFF_JFIF = 4;
inline constexpr TW_UINT16 TWFF_PNG = 7;

// TW_MEMORY.Flags combines one owner bit with one of pointer or handle: TWMF_APPOWNS |
// TWMF_POINTER is 0x0009.
inline constexpr TW_UINT32 TWMF_APPOWNS = 0x0001;
inline constexpr TW_UINT32 TWMF_DSMOWNS = 0x0002;
inline constexpr TW_UINT32 TWMF_DSOWNS = 0x0004;
inline constexpr TW_UINT32 TWMF_POINTER = 0x0008;
inline constexpr TW_UINT32 TWMF_HANDLE = 0x0010;

// Values of ICAP_UNITS, which also set the units of TW_FRAME edges.
inline constexpr TW_UINT16 TWUN_INCHES = 0;
inline constexpr TW_UINT16 TWUN_CENTIMETERS = 1;
inline constexpr TW_UINT16 TWUN_PIXELS = 5;

inline constexpr TW_UINT16 TWOR_ROT0 = 0;
inline constexpr TW_UINT16 TWOR_ROT90 = 1;
inline constexpr TW_UINT16 TWOR_ROT180 = 2;
inline constexpr TW_UINT16 TWOR_ROT270 = 3;
inline constexpr TW_UINT16 TWOR_PORTRAIT = TWOR_ROT0;
// Landscape is the same code as a 270-degree turn, so the two values read back alike.
inline constexpr TW_UINT16 TWOR_LANDSCAPE = TWOR_ROT270;

// Values of ICAP_SUPPORTEDSIZES.
inline constexpr TW_UINT16 TWSS_NONE = 0;
inline constexpr TW_UINT16 TWSS_A4 = 1;
inline constexpr TW_UINT16 TWSS_USLETTER = 3;
inline constexpr TW_UINT16 TWSS_USLEGAL = 4;
inline constexpr TW_UINT16 TWSS_A5 = 5;

// Codes for the Language and Country fields of TW_VERSION.
inline constexpr TW_UINT16 TWLG_USA = 13;
inline constexpr TW_UINT16 TWCY_USA = 1;

// ---- Structures (packed to 2 bytes) -----------------------------------------------------------
#pragma pack(push, 2)

struct TW_FIX32 {
  // Value is Whole + Frac / 65536, and the unsigned Frac always adds upward: -1.5 is Whole -2 with
  // Frac 0x8000.
  TW_INT16 Whole;
  TW_UINT16 Frac;
};

// A rectangle of four FIX32 edges, 16 bytes in all.
struct TW_FRAME {
  TW_FIX32 Left;
  TW_FIX32 Top;
  TW_FIX32 Right;
  TW_FIX32 Bottom;
};

// The four 16-bit fields take 8 bytes, so Info, a 34-byte TW_STR32, starts at offset 8 and the
// total is 42.
struct TW_VERSION {
  TW_UINT16 MajorNum;
  TW_UINT16 MinorNum;
  TW_UINT16 Language;
  TW_UINT16 Country;
  TW_STR32 Info;
};

// Identifies an application or a source to the manager. With 2-byte packing, SupportedGroups
// starts at offset 50 with no padding before it.
struct TW_IDENTITY {
  TW_UINT32 Id;
  TW_VERSION Version;
  TW_UINT16 ProtocolMajor;
  TW_UINT16 ProtocolMinor;
  TW_UINT32 SupportedGroups;
  TW_STR32 Manufacturer;
  TW_STR32 ProductFamily;
  TW_STR32 ProductName;
};

// hContainer is a handle to the container that ConType names. Packing puts it at offset 4, right
// after the two 16-bit fields, with no pad to 8.
struct TW_CAPABILITY {
  TW_UINT16 Cap;
  TW_UINT16 ConType;
  TW_HANDLE hContainer;
};

// Item is a 32-bit slot whatever ItemType is: narrower values sit in it, and a FIX32 goes in
// through Fix32ToItem.
struct TW_ONEVALUE {
  TW_UINT16 ItemType;
  TW_UINT32 Item;
};

// The item lists of enumerations and arrays run past the declared one byte; a container is
// allocated with room for NumItems items of ItemType's size.
struct TW_ENUMERATION {
  TW_UINT16 ItemType;
  TW_UINT32 NumItems;
  // CurrentIndex and DefaultIndex are positions in ItemList, not item values.
  TW_UINT32 CurrentIndex;
  TW_UINT32 DefaultIndex;
  // Item i of width w starts at ItemList + i * w, with ItemList at byte offset 14.
  TW_UINT8 ItemList[1];
};

// All five values are 32-bit slots whatever ItemType is; a range of FIX32 stores each one through
// Fix32ToItem.
struct TW_RANGE {
  TW_UINT16 ItemType;
  TW_UINT32 MinValue;
  TW_UINT32 MaxValue;
  TW_UINT32 StepSize;
  TW_UINT32 DefaultValue;
  TW_UINT32 CurrentValue;
};

// Like TW_ENUMERATION without current or default index; ItemList starts at offset 6.
struct TW_ARRAY {
  TW_UINT16 ItemType;
  TW_UINT32 NumItems;
  TW_UINT8 ItemList[1];
};

// ShowUI and ModalUI are 16-bit TW_BOOLs, so hParent lands at offset 4.
struct TW_USERINTERFACE {
  TW_BOOL ShowUI;
  TW_BOOL ModalUI;
  TW_HANDLE hParent;
};

// pEvent points to the platform event handed in with MSG_PROCESSEVENT. The source can answer with
// a notification in TWMessage.
struct TW_EVENT {
  TW_MEMREF pEvent;
  TW_UINT16 TWMessage;
};

// Count is the number of transfers still pending. Packing places EOJ at offset 2.
struct TW_PENDINGXFERS {
  TW_UINT16 Count;
  TW_UINT32 EOJ;
};

// Filled by a DAT_STATUS query; ConditionCode holds a TWCC_ value.
struct TW_STATUS {
  TW_UINT16 ConditionCode;
  TW_UINT16 Data;
};

// BitsPerSample has eight slots, one per sample, for SamplesPerPixel of them. Resolutions are
// FIX32.
struct TW_IMAGEINFO {
  TW_FIX32 XResolution;
  TW_FIX32 YResolution;
  TW_INT32 ImageWidth;
  TW_INT32 ImageLength;
  TW_INT16 SamplesPerPixel;
  TW_INT16 BitsPerSample[8];
  TW_INT16 BitsPerPixel;
  TW_BOOL Planar;
  TW_INT16 PixelType;
  TW_UINT16 Compression;
};

// Frame is the scan area; the three 32-bit counters follow it from offset 16.
struct TW_IMAGELAYOUT {
  TW_FRAME Frame;
  TW_UINT32 DocumentNumber;
  TW_UINT32 PageNumber;
  TW_UINT32 FrameNumber;
};

// Buffer sizes in bytes for memory transfers.
struct TW_SETUPMEMXFER {
  TW_UINT32 MinBufSize;
  TW_UINT32 MaxBufSize;
  TW_UINT32 Preferred;
};

// Flags holds TWMF_ bits that say who owns TheMem and whether it is a pointer or a handle.
struct TW_MEMORY {
  TW_UINT32 Flags;
  TW_UINT32 Length;
  TW_MEMREF TheMem;
};

// After the 2-byte Compression field, the 32-bit fields start at the unaligned offset 2. Memory
// ends the structure at offset 26.
struct TW_IMAGEMEMXFER {
  TW_UINT16 Compression;
  TW_UINT32 BytesPerRow;
  TW_UINT32 Columns;
  TW_UINT32 Rows;
  TW_UINT32 XOffset;
  TW_UINT32 YOffset;
  TW_UINT32 BytesWritten;
  TW_MEMORY Memory;
};

// FileName is a 256-byte TW_STR255; Format holds a TWFF_ value.
struct TW_SETUPFILEXFER {
  TW_STR255 FileName;
  TW_UINT16 Format;
  TW_INT16 VRefNum;
};

// InfoLength is the byte length of the data behind hData.
struct TW_CUSTOMDSDATA {
  TW_UINT32 InfoLength;
  TW_HANDLE hData;
};

// Its 32-bit RefCon puts Message at offset 12, for 14 bytes in all.
struct TW_CALLBACK {
  TW_MEMREF CallBackProc;
  TW_UINT32 RefCon;
  TW_INT16 Message;
};

// Its pointer-wide RefCon moves Message to offset 16, for 18 bytes in all.
struct TW_CALLBACK2 {
  TW_MEMREF CallBackProc;
  TW_UINTPTR RefCon;
  TW_INT16 Message;
};

#pragma pack(pop)

// ---- Entry points -------------------------------------------------------------------------------
using DSMENTRYPROC = TW_UINT16 (*)(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                                   TW_MEMREF data);
using DSENTRYPROC = TW_UINT16 (*)(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
// What a manager calls to notify an application (DAT_CALLBACK / DAT_CALLBACK2): the source as
// origin, the application as destination, DG_CONTROL / DAT_NULL and the notification.
using TWAINCALLBACKPROC = TW_UINT16 (*)(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat,
                                        TW_UINT16 msg, TW_MEMREF data);
using DSM_MEMALLOCATE = TW_HANDLE (*)(TW_UINT32 size);
using DSM_MEMFREE = void (*)(TW_HANDLE handle);
using DSM_MEMLOCK = TW_MEMREF (*)(TW_HANDLE handle);
using DSM_MEMUNLOCK = void (*)(TW_HANDLE handle);

#pragma pack(push, 2)
// Size comes first, and five 8-byte function pointers follow from offset 4: 4 + 5 × 8 = 44.
struct TW_ENTRYPOINT {
  TW_UINT32 Size;
  DSMENTRYPROC DSM_Entry;
  DSM_MEMALLOCATE DSM_MemAllocate;
  DSM_MEMFREE DSM_MemFree;
  DSM_MEMLOCK DSM_MemLock;
  DSM_MEMUNLOCK DSM_MemUnlock;
};
#pragma pack(pop)

// ---- Helpers every party needs ------------------------------------------------------------------
// Item sizes by TWTY_ code; 0 for codes that have no fixed size.
constexpr std::size_t TwainItemSize(TW_UINT16 itemType) {
  // Gives the width one item of each type takes in a container: TWTY_FRAME gives 16 and TWTY_STR32
  // gives 34, the size of its char array.
  switch (itemType) {
    case TWTY_INT8:
    case TWTY_UINT8:
      return 1;
    case TWTY_INT16:
    case TWTY_UINT16:
    case TWTY_BOOL:
      return 2;
    case TWTY_INT32:
    case TWTY_UINT32:
    case TWTY_FIX32:
      return 4;
    case TWTY_FRAME:
      return sizeof(TW_FRAME);
    case TWTY_STR32:
      return sizeof(TW_STR32);
    case TWTY_STR64:
      return sizeof(TW_STR64);
    case TWTY_STR128:
      return sizeof(TW_STR128);
    case TWTY_STR255:
      return sizeof(TW_STR255);
    // Pointer-sized, so 8 on the 64-bit layout checked below.
    case TWTY_HANDLE:
      return sizeof(TW_HANDLE);
    // A result of 0 marks any code without a case here, so callers can test for it before they
    // size a container.
    default:
      return 0;
  }
}

// Nearest representable value, halves away from zero; the fraction is in 1/65536.
constexpr TW_FIX32 ToFix32(double value) {
  // Adding ±0.5 before the truncating cast rounds to the nearest value, with halves away from
  // zero. For example, 1.25 scales to 81920.5 and truncates to 81920, which is 0x14000. The scaled
  // value must fit TW_INT32, so the magnitude of value must stay below 32768.
  const double scaled = value * 65536.0 + (value < 0 ? -0.5 : 0.5);
  const auto raw = static_cast<TW_INT32>(scaled);
  // The arithmetic shift keeps the sign in Whole, and the low 16 bits become Frac. For example,
  // -1.5 scales to -98304.5, truncates to -98304 (0xFFFE8000), and gives Whole -2 with Frac
  // 0x8000.
  return TW_FIX32{static_cast<TW_INT16>(raw >> 16), static_cast<TW_UINT16>(raw & 0xFFFF)};
}
// Frac always adds: Whole -2 with Frac 0x8000 gives -2 + 0.5 = -1.5.
constexpr double FromFix32(TW_FIX32 fix) { return fix.Whole + fix.Frac / 65536.0; }

// A FIX32 travels in the 32-bit item slot of one-values and ranges: Whole in the low half.
constexpr TW_UINT32 Fix32ToItem(TW_FIX32 fix) {
  // Whole goes to 16 unsigned bits first so its sign cannot spread into the Frac half: -2 becomes
  // 0xFFFE, and Frac 0x8000 shifted up makes 0x8000FFFE.
  return static_cast<TW_UINT16>(fix.Whole) | (static_cast<TW_UINT32>(fix.Frac) << 16);
}
constexpr TW_FIX32 ItemToFix32(TW_UINT32 item) {
  // The reverse of Fix32ToItem: the low half goes back to a signed Whole and the high half to
  // Frac, so 0x8000FFFE gives -2 and 0x8000.
  return TW_FIX32{static_cast<TW_INT16>(item & 0xFFFF), static_cast<TW_UINT16>(item >> 16)};
}

// ---- Layout checks: 64-bit Linux, packed to 2 ------------------------------------------------------
static_assert(sizeof(void*) == 8, "the layouts below are those of 64-bit Linux");
// Each check below pins a size or offset that foreign binaries read. With 2-byte packing, a 32-bit
// field after a 16-bit one starts at offset 2, not 4.
static_assert(sizeof(TW_FIX32) == 4);
static_assert(sizeof(TW_FRAME) == 16);
static_assert(sizeof(TW_VERSION) == 42 && offsetof(TW_VERSION, Info) == 8);
// 156 = 4 for Id + 42 for Version + 2 + 2 + 4 for SupportedGroups + 3 × 34 for the strings.
static_assert(sizeof(TW_IDENTITY) == 156);
static_assert(offsetof(TW_IDENTITY, Version) == 4 && offsetof(TW_IDENTITY, ProtocolMajor) == 46);
static_assert(offsetof(TW_IDENTITY, SupportedGroups) == 50 && offsetof(TW_IDENTITY, Manufacturer) == 54);
static_assert(offsetof(TW_IDENTITY, ProductFamily) == 88 && offsetof(TW_IDENTITY, ProductName) == 122);
static_assert(sizeof(TW_CAPABILITY) == 12 && offsetof(TW_CAPABILITY, hContainer) == 4);
static_assert(sizeof(TW_ONEVALUE) == 6 && offsetof(TW_ONEVALUE, Item) == 2);
// 16 = 2 + 3 × 4 + 1 byte of ItemList, plus 1 padding byte that keeps the size even.
static_assert(sizeof(TW_ENUMERATION) == 16 && offsetof(TW_ENUMERATION, NumItems) == 2);
static_assert(offsetof(TW_ENUMERATION, CurrentIndex) == 6 && offsetof(TW_ENUMERATION, DefaultIndex) == 10);
static_assert(offsetof(TW_ENUMERATION, ItemList) == 14);
// 22 = 2 for ItemType + 5 × 4 for the values.
static_assert(sizeof(TW_RANGE) == 22 && offsetof(TW_RANGE, MinValue) == 2 && offsetof(TW_RANGE, CurrentValue) == 18);
// 8 = 2 + 4 + 1 byte of ItemList + 1 padding byte.
static_assert(sizeof(TW_ARRAY) == 8 && offsetof(TW_ARRAY, NumItems) == 2 && offsetof(TW_ARRAY, ItemList) == 6);
static_assert(sizeof(TW_MEMORY) == 16 && offsetof(TW_MEMORY, TheMem) == 8);
// 42 = 2 + 6 × 4 + a 16-byte TW_MEMORY.
static_assert(sizeof(TW_IMAGEMEMXFER) == 42 && offsetof(TW_IMAGEMEMXFER, BytesPerRow) == 2);
static_assert(offsetof(TW_IMAGEMEMXFER, BytesWritten) == 22 && offsetof(TW_IMAGEMEMXFER, Memory) == 26);
// The four FIX32 and INT32 fields fill 16 bytes, then 2 + 8 × 2 bytes bring BitsPerPixel to 34 and
// Compression to 40.
static_assert(sizeof(TW_IMAGEINFO) == 42 && offsetof(TW_IMAGEINFO, SamplesPerPixel) == 16);
static_assert(offsetof(TW_IMAGEINFO, BitsPerPixel) == 34 && offsetof(TW_IMAGEINFO, Compression) == 40);
static_assert(sizeof(TW_SETUPMEMXFER) == 12);
static_assert(sizeof(TW_USERINTERFACE) == 12 && offsetof(TW_USERINTERFACE, hParent) == 4);
// 10 = an 8-byte pointer + 2 bytes for TWMessage.
static_assert(sizeof(TW_EVENT) == 10 && offsetof(TW_EVENT, TWMessage) == 8);
static_assert(sizeof(TW_PENDINGXFERS) == 6 && offsetof(TW_PENDINGXFERS, EOJ) == 2);
static_assert(sizeof(TW_STATUS) == 4);
static_assert(sizeof(TW_IMAGELAYOUT) == 28 && offsetof(TW_IMAGELAYOUT, DocumentNumber) == 16);
// 14 = 8 + 4 + 2; compare the 18 bytes of TW_CALLBACK2 on the next line.
static_assert(sizeof(TW_CALLBACK) == 14 && offsetof(TW_CALLBACK, RefCon) == 8 && offsetof(TW_CALLBACK, Message) == 12);
static_assert(sizeof(TW_CALLBACK2) == 18 && offsetof(TW_CALLBACK2, Message) == 16);
static_assert(sizeof(TW_ENTRYPOINT) == 44 && offsetof(TW_ENTRYPOINT, DSM_Entry) == 4);
// 260 = 256 for FileName + 2 for Format + 2 for VRefNum.
static_assert(sizeof(TW_SETUPFILEXFER) == 260 && offsetof(TW_SETUPFILEXFER, Format) == 256);
static_assert(sizeof(TW_CUSTOMDSDATA) == 12 && offsetof(TW_CUSTOMDSDATA, hData) == 4);
// Runs the FIX32 helpers at compile time on the -1.5 and 1.25 examples, so any change to rounding
// or to the order of the halves fails the build.
static_assert(Fix32ToItem(TW_FIX32{-2, 0x8000}) == 0x8000FFFEu);
static_assert(ToFix32(-1.5).Whole == -2 && ToFix32(-1.5).Frac == 0x8000);
static_assert(ToFix32(1.25).Whole == 1 && ToFix32(1.25).Frac == 0x4000);
