// The WIA interface set: everything the engine (src/wia) and the device service
// (drivers/wia-service) agree on, and nothing else. Header-only, no other layer, no Qt.
//
//   WiaCom.h          result codes, GUID, IUnknown, WiaPtr (one reference, released when it goes),
//                     WiaObject (reference counting for implementations), MakeWia
//   WiaPropVariant.h  PROPVARIANT / PROPSPEC with the value kinds incl. class ids and vectors
//   WiaPropertyIds.h  standard property ids, attribute flags, item types, device types,
//                     dialog/enumeration flags, media, intents, document handling values
//   WiaGuids.h        image formats, commands, events
//   WiaInterfaces.h   IWiaDevMgr, IEnumWIA_DEV_INFO, IWiaItem, IEnumWiaItem, IWiaPropertyStorage,
//                     IWiaDataTransfer (+ WIA_DATA_TRANSFER_INFO), IWiaDataCallback
//                     (+ WIA_DATA_CALLBACK_HEADER, IT_MSG_*), IWiaEventCallback
//   WiaService.h      the service library's file name, entry point and path variable
//
// Numbers and GUIDs are those of the published WIA headers, so values read from a device mean
// what they mean on the platform these interfaces come from. Everything lives in namespace wia.
// Changes are additive only: the service and the engine are built from the same tree, but a
// method removed or reordered breaks whichever side was not rebuilt.
#pragma once

#include "wia/interface/WiaCom.h"
#include "wia/interface/WiaGuids.h"
#include "wia/interface/WiaInterfaces.h"
#include "wia/interface/WiaPropVariant.h"
#include "wia/interface/WiaPropertyIds.h"
#include "wia/interface/WiaService.h"
