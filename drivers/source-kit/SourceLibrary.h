// The library side of one of our sources, what its DS_Entry does: the manager's entry points, the
// library's identity, opening and closing sessions, DAT_STATUS inside and outside a session, and
// every other triplet routed to the application's session. A source names its devices and opens
// a session for one of them; the rest is written here once.
//
// One application has at most one open device of a library at a time: DS_Entry only learns the
// application (origin), not the device, so a second MSG_OPENDS from the same application is
// refused with TWCC_MAXCONNECTIONS.
#pragma once

#include "SourceSession.h"
#include "twain/protocol/TwainProtocol.h"

#include <map>
#include <memory>
#include <mutex>

namespace twainsource {

class SourceLibrary {
 public:
  virtual ~SourceLibrary();

  // DS_Entry's answer; the caller holds Mutex(). Exceptions of a session pass through.
  TW_UINT16 Entry(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
  // Held around every call into the library; recursive, since notifications re-enter through
  // the manager.
  std::recursive_mutex& Mutex() { return mutex_; }
  // TWRC_FAILURE, with `condition` kept for the next DAT_STATUS outside a session.
  TW_UINT16 Fail(TW_UINT16 condition);

 protected:
  // DAT_IDENTITY/MSG_GET outside a session: the identity that stands for the library.
  virtual TW_UINT16 LibraryIdentity(TW_IDENTITY* identity) = 0;
  // A session of the device `identity` names for `app`; nullptr with `condition` set when it
  // cannot be opened. The session's Self() becomes the application's identity of the source.
  virtual std::unique_ptr<SourceSession> OpenSession(const TW_IDENTITY& app, const TW_IDENTITY& identity,
                                                     TW_UINT16& condition) = 0;
  // A triplet for `session`; a library may catch what the session throws here.
  virtual TW_UINT16 Route(SourceSession& session, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
  bool HasSessions() const { return !sessions_.empty(); }

 private:
  TW_UINT16 Open(const TW_IDENTITY& app, TW_IDENTITY* identity);

  std::recursive_mutex mutex_;
  // By application Id. Identities are packed to 2 bytes and may sit at any even address, so an
  // Id is copied before it serves as a key: a reference to a misaligned field is undefined.
  std::map<TW_UINT32, std::unique_ptr<SourceSession>> sessions_;
  TW_UINT16 condition_ = TWCC_SUCCESS;  // of calls outside a session
};

}  // namespace twainsource
