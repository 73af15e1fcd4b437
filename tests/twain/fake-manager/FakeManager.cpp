/*
 * Implements a scripted data source manager entry point. Each DSM_Entry call is first recorded
 * into the shared Script, then routed to the manager's handling when there is no destination, or
 * otherwise to the open source named by the destination Id. Source identities carry Id = index +
 * 100: MSG_OPENDS hands it out, and MSG_CLOSEDS and DSM_Entry turn it back into an index into
 * Script::sources. Condition codes live in two script fields, one for the manager and one for the
 * sources; a failure sets one, and DAT_STATUS reads and resets it to success.
 */
#include "FakeManagerScript.h"

#include "platform/GlobalMemory.h"
#include "platform/MessageQueue.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

// A function-local static, so FakeDsm_Script and DSM_Entry share one Script for the library's
// lifetime, built on first use.
fakedsm::Script& TheScript() {
  static fakedsm::Script script;
  return script;
}

// strnlen bounds the read at the field size, so a ProductName that fills the whole array without a
// terminator still yields at most sizeof(ProductName) characters.
std::string NameOf(const TW_IDENTITY& identity) {
  return std::string(identity.ProductName, strnlen(identity.ProductName, sizeof(identity.ProductName)));
}

// Builds the identity handed out for source number index: Id is index plus 100 (index 2 gives Id
// 102), which callers undo by subtracting 100. Each copy stops one byte short of the
// zero-initialised field, so names stay terminated and longer names are cut.
TW_IDENTITY IdentityOf(std::size_t index, const fakedsm::FakeSource& source) {
  TW_IDENTITY identity{};
  identity.Id = static_cast<TW_UINT32>(index + 100);
  identity.ProtocolMajor = 2;
  identity.ProtocolMinor = 4;
  std::strncpy(identity.Version.Info, "fake 1.0", sizeof(identity.Version.Info) - 1);
  std::strncpy(identity.ProductName, source.name.c_str(), sizeof(identity.ProductName) - 1);
  return identity;
}

// Copies the whole block behind handle, as many bytes as GlobalSize reports; a null lock result
// gives an empty vector, and the block is unlocked either way.
std::vector<std::uint8_t> BlockBytes(TW_HANDLE handle) {
  const std::size_t size = platform::GlobalSize(handle);
  const auto* bytes = static_cast<const std::uint8_t*>(platform::GlobalLock(handle));
  std::vector<std::uint8_t> copy;
  if (bytes != nullptr) copy.assign(bytes, bytes + size);
  platform::GlobalUnlock(handle);
  return copy;
}

TW_HANDLE NewBlock(const std::vector<std::uint8_t>& bytes) {
  // An empty vector still allocates one byte, so the caller always receives a block; only
  // non-empty input is copied in.
  TW_HANDLE handle = platform::GlobalAlloc(platform::GHND, bytes.empty() ? 1 : bytes.size());
  if (!bytes.empty()) std::memcpy(platform::GlobalLock(handle), bytes.data(), bytes.size());
  platform::GlobalUnlock(handle);
  return handle;
}

// Stores the condition in the given slot (manager's or source's) so the next DAT_STATUS reports
// it, and returns TWRC_FAILURE.
TW_UINT16 Fail(TW_UINT16& conditionSlot, TW_UINT16 condition) {
  conditionSlot = condition;
  return TWRC_FAILURE;
}

TW_UINT16 ManagerCall(fakedsm::Script& s, TW_IDENTITY* origin, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
  if (dat == DAT_PARENT) {
    // Opening the manager assigns the application Id 7; every other DAT_PARENT message just
    // succeeds.
    if (msg == MSG_OPENDSM) origin->Id = 7;
    return TWRC_SUCCESS;
  }
  if (dat == DAT_STATUS && msg == MSG_GET) {
    // Reading the status hands back the last manager condition and clears it, so a second read
    // reports success.
    static_cast<TW_STATUS*>(data)->ConditionCode = s.managerCondition;
    s.managerCondition = TWCC_SUCCESS;
    return TWRC_SUCCESS;
  }
  if (dat != DAT_IDENTITY) return Fail(s.managerCondition, TWCC_BADPROTOCOL);
  auto* identity = static_cast<TW_IDENTITY*>(data);
  switch (msg) {
    // GETFIRST rewinds the cursor and falls through to GETNEXT, so both hand out sources in order
    // and advance listPosition; past the last one the answer is TWRC_ENDOFLIST without a
    // condition. Example: two sources give success, success, end of list.
    case MSG_GETFIRST:
      s.listPosition = 0;
      [[fallthrough]];
    case MSG_GETNEXT:
      if (s.listPosition >= s.sources.size()) return TWRC_ENDOFLIST;
      *identity = IdentityOf(s.listPosition, s.sources[s.listPosition]);
      ++s.listPosition;
      return TWRC_SUCCESS;
    case MSG_GETDEFAULT:
      // A defaultSource beyond the list, including an empty list, fails with TWCC_NODS.
      if (s.defaultSource >= s.sources.size()) return Fail(s.managerCondition, TWCC_NODS);
      *identity = IdentityOf(s.defaultSource, s.sources[s.defaultSource]);
      return TWRC_SUCCESS;
    case MSG_USERSELECT:
      // Returns the scripted code and leaves the identity untouched.
      return s.userSelectRc;
    case MSG_OPENDS: {
      // A scripted refusal, with its condition, comes before any lookup.
      if (s.openSourceRc != TWRC_SUCCESS) {
        s.managerCondition = s.openSourceCondition;
        return s.openSourceRc;
      }
      // An empty ProductName opens the default source. Otherwise the name is looked up and the
      // last match wins; no match leaves index at sources.size(), so the check below fails with
      // TWCC_NODS.
      std::size_t index = s.defaultSource;
      const std::string name = NameOf(*identity);
      if (!name.empty()) {
        index = s.sources.size();
        for (std::size_t i = 0; i < s.sources.size(); ++i) {
          if (s.sources[i].name == name) index = i;
        }
      }
      if (index >= s.sources.size()) return Fail(s.managerCondition, TWCC_NODS);
      *identity = IdentityOf(index, s.sources[index]);
      // openSource tracks the latest open. openSources keeps every open, duplicates included, so a
      // source opened twice needs two closes.
      s.openSource = static_cast<int>(index);
      s.openSources.push_back(static_cast<int>(index));
      return TWRC_SUCCESS;
    }
    case MSG_CLOSEDS: {
      // Turns the Id back into an index (Id 101 gives 1); an Id below 100 gives a negative index
      // that no open entry matches.
      const int index = static_cast<int>(identity->Id) - 100;
      auto open = std::find(s.openSources.begin(), s.openSources.end(), index);
      if (open == s.openSources.end()) return Fail(s.managerCondition, TWCC_NODS);
      s.openSources.erase(open);
      // After the close, the latest remaining open becomes openSource, or -1 when none is left.
      s.openSource = s.openSources.empty() ? -1 : s.openSources.back();
      return TWRC_SUCCESS;
    }
    default:
      return Fail(s.managerCondition, TWCC_BADPROTOCOL);
  }
}

// Answers DAT_CAPABILITY from the source's scripted table. An unknown capability fails with
// TWCC_CAPUNSUPPORTED, GET hands out the scripted container, SET stores what the application sent,
// and any other message fails with TWCC_CAPBADOPERATION.
TW_UINT16 CapabilityCall(fakedsm::FakeSource& source, TW_UINT16 msg, TW_CAPABILITY* capability, TW_UINT16& condition) {
  auto found = source.caps.find(capability->Cap);
  if (found == source.caps.end()) return Fail(condition, TWCC_CAPUNSUPPORTED);
  fakedsm::CapabilityAnswer& answer = found->second;
  if (msg == MSG_GET) {
    capability->ConType = answer.conType;
    if (answer.foreignMemory) {
      // foreignMemory hands out a pointer into one static 256-byte buffer shared by every call,
      // not an allocated block; containers longer than 256 bytes are cut to it.
      static std::uint8_t foreign[256];
      std::memcpy(foreign, answer.container.data(), std::min(answer.container.size(), sizeof(foreign)));
      capability->hContainer = foreign;
    } else {
      // Each GET allocates a new block of exactly container.size() bytes, or one byte when the
      // container is empty.
      capability->hContainer = answer.nullContainer ? nullptr : NewBlock(answer.container);
    }
    return TWRC_SUCCESS;
  }
  if (msg == MSG_SET) {
    // Any setRc other than success makes SET fail, and the condition reported is TWCC_BADVALUE.
    if (answer.setRc != TWRC_SUCCESS) return Fail(condition, TWCC_BADVALUE);
    // Unless keepOnSet is set, the sent container replaces the answer, so the next GET returns the
    // bytes the application set.
    if (!answer.keepOnSet) {
      answer.conType = capability->ConType;
      answer.container = BlockBytes(capability->hContainer);
    }
    return TWRC_SUCCESS;
  }
  return Fail(condition, TWCC_CAPBADOPERATION);
}

// Dispatches a triplet addressed to an open source. Two scripted overrides come first: throwOnDat
// throws out of DSM_Entry, and a forced (DAT, MSG) pair returns its code and condition before any
// built-in handling, DAT_STATUS included.
TW_UINT16 SourceCall(fakedsm::Script& s, fakedsm::FakeSource& source, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                     TW_MEMREF data) {
  if (dat == source.throwOnDat) throw std::runtime_error("the device fell over");
  auto forced = source.forced.find({dat, msg});
  if (forced != source.forced.end()) {
    s.sourceCondition = forced->second.second;
    return forced->second.first;
  }
  if (dg == DG_CONTROL && dat == DAT_STATUS) {
    // Status reads and clears the source condition, which is kept apart from the manager's.
    static_cast<TW_STATUS*>(data)->ConditionCode = s.sourceCondition;
    s.sourceCondition = TWCC_SUCCESS;
    return TWRC_SUCCESS;
  }
  if (dg == DG_CONTROL && dat == DAT_CAPABILITY) {
    return CapabilityCall(source, msg, static_cast<TW_CAPABILITY*>(data), s.sourceCondition);
  }
  if (dg == DG_CONTROL && dat == DAT_USERINTERFACE) {
    fakedsm::FakeTransfer& t = source.transfer;
    // Only with announce set does enabling arm a transfer: pending is reset to pages and the
    // announcement flag is cleared.
    if (msg == MSG_ENABLEDS && t.announce) {
      // Something for the application's loop to hand to the source, which then reports the
      // transfer.
      t.pending = t.pages;
      t.announced = false;
      platform::PostThreadMessage(platform::GetCurrentThreadId(), platform::WM_USER + 0x51, 0, 0);
    }
    return TWRC_SUCCESS;
  }
  if (dg == DG_CONTROL && dat == DAT_EVENT) {
    fakedsm::FakeTransfer& t = source.transfer;
    // The first DAT_EVENT after an armed enable answers TWRC_DSEVENT with MSG_XFERREADY. Every
    // later event, and every event without announce, is TWRC_NOTDSEVENT until the next enable.
    if (t.announce && t.pending > 0 && !t.announced) {
      t.announced = true;
      static_cast<TW_EVENT*>(data)->TWMessage = MSG_XFERREADY;
      return TWRC_DSEVENT;
    }
    return TWRC_NOTDSEVENT;
  }
  if (dg == DG_IMAGE && dat == DAT_IMAGEINFO) {
    *static_cast<TW_IMAGEINFO*>(data) = source.transfer.info;
    return TWRC_SUCCESS;
  }
  if (dg == DG_CONTROL && dat == DAT_SETUPMEMXFER) {
    auto* setup = static_cast<TW_SETUPMEMXFER*>(data);
    // MinBufSize 1 and MaxBufSize TWON_DONTCARE32 accept any buffer; only Preferred is scripted.
    setup->MinBufSize = 1;
    setup->MaxBufSize = TWON_DONTCARE32;
    setup->Preferred = source.transfer.preferred;
    return TWRC_SUCCESS;
  }
  if (dg == DG_IMAGE && dat == DAT_IMAGEMEMXFER) {
    fakedsm::FakeTransfer& t = source.transfer;
    // Counts every call, failing ones included, so tests can check how often the strip was asked
    // for.
    ++t.stripCalls;
    if (!t.strip) return Fail(s.sourceCondition, TWCC_SEQERROR);
    TW_UINT16 condition = TWCC_SUCCESS;
    const TW_UINT16 rc = t.strip(*static_cast<TW_IMAGEMEMXFER*>(data), condition);
    // Only a TWRC_FAILURE copies the callback's condition; other codes leave the previous source
    // condition in place.
    if (rc == TWRC_FAILURE) s.sourceCondition = condition;
    return rc;
  }
  if (dg == DG_CONTROL && dat == DAT_SETUPFILEXFER) {
    auto* setup = static_cast<TW_SETUPFILEXFER*>(data);
    // Only MSG_SET stores the name; other messages succeed without filling the structure.
    if (msg == MSG_SET) source.transferFile.assign(setup->FileName, strnlen(setup->FileName, sizeof setup->FileName));
    return TWRC_SUCCESS;
  }
  if (dg == DG_IMAGE && dat == DAT_IMAGEFILEXFER) {
    // Writes the scripted bytes to the file named by the last SETUPFILEXFER set, replacing any
    // file already there, and reports TWRC_XFERDONE.
    std::ofstream(source.transferFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(source.transfer.file.data()),
               static_cast<std::streamsize>(source.transfer.file.size()));
    return TWRC_XFERDONE;
  }
  if (dg == DG_CONTROL && dat == DAT_PENDINGXFERS) {
    fakedsm::FakeTransfer& t = source.transfer;
    // MSG_ENDXFER counts down one page without going below zero; any other message clears every
    // pending page. Example: with pages 2, ENDXFER gives Count 1, then 0, then stays at 0.
    t.pending = msg == MSG_ENDXFER ? std::max(0, t.pending - 1) : 0;
    static_cast<TW_PENDINGXFERS*>(data)->Count = static_cast<TW_UINT16>(t.pending);
    return TWRC_SUCCESS;
  }
  if (dg == DG_CONTROL && dat == DAT_CUSTOMDSDATA) {
    auto* custom = static_cast<TW_CUSTOMDSDATA*>(data);
    if (msg == MSG_SET) {
      // SET keeps exactly InfoLength bytes: a longer block is cut and a shorter one is padded with
      // zeros.
      source.customData = BlockBytes(custom->hData);
      source.customData.resize(custom->InfoLength);
      return TWRC_SUCCESS;
    }
    // Any other message reports the stored length and hands back a new block holding the bytes.
    custom->InfoLength = static_cast<TW_UINT32>(source.customData.size());
    custom->hData = NewBlock(source.customData);
    return TWRC_SUCCESS;
  }
  if (dg == DG_IMAGE && dat == DAT_IMAGELAYOUT) {
    auto* layout = static_cast<TW_IMAGELAYOUT*>(data);
    // GET returns the stored layout; any other message stores the layout sent.
    if (msg == MSG_GET) *layout = source.layout;
    else source.layout = *layout;
    return TWRC_SUCCESS;
  }
  // Triplets the fake does not model fail with TWCC_BADPROTOCOL on the source condition.
  return Fail(s.sourceCondition, TWCC_BADPROTOCOL);
}

}  // namespace

// The test's handle on the shared script, exported by name so it can be looked up in the loaded
// library.
extern "C" __attribute__((visibility("default"))) fakedsm::Script* FakeDsm_Script() { return &TheScript(); }

// Records the triplet before answering, so refused, failing and throwing calls all appear in
// Script::calls. Only the parts that belong to the DAT are copied, and a capability container only
// for MSG_SET, read while the handle is still the caller's.
extern "C" __attribute__((visibility("default"))) TW_UINT16 DSM_Entry(TW_IDENTITY* origin, TW_IDENTITY* dest,
                                                                      TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                                                                      TW_MEMREF data) {
  fakedsm::Script& s = TheScript();
  fakedsm::RecordedCall call;
  call.toSource = dest != nullptr;
  call.dg = dg;
  call.dat = dat;
  call.msg = msg;
  if (origin != nullptr) call.origin = *origin;
  if (dat == DAT_IDENTITY && data != nullptr) call.identity = *static_cast<TW_IDENTITY*>(data);
  if (dat == DAT_CAPABILITY && data != nullptr) {
    const auto* capability = static_cast<const TW_CAPABILITY*>(data);
    call.cap = capability->Cap;
    if (msg == MSG_SET) {
      call.conType = capability->ConType;
      call.container = BlockBytes(capability->hContainer);
    }
  }
  if (dat == DAT_USERINTERFACE && data != nullptr) call.ui = *static_cast<TW_USERINTERFACE*>(data);
  if (dat == DAT_IMAGELAYOUT && msg == MSG_SET && data != nullptr) call.layout = *static_cast<TW_IMAGELAYOUT*>(data);
  if (dest != nullptr) call.sourceName = NameOf(*dest);
  s.calls.push_back(call);

  if (dest == nullptr) return ManagerCall(s, origin, dat, msg, data);
  // The destination must be both open and inside sources; otherwise the manager condition gets
  // TWCC_BADDEST. Example: Id 100 with source 0 open reaches sources[0].
  const int index = static_cast<int>(dest->Id) - 100;
  if (std::find(s.openSources.begin(), s.openSources.end(), index) == s.openSources.end() ||
      static_cast<std::size_t>(index) >= s.sources.size()) {
    return Fail(s.managerCondition, TWCC_BADDEST);
  }
  return SourceCall(s, s.sources[static_cast<std::size_t>(index)], dg, dat, msg, data);
}
