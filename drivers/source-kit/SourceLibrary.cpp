/*
 * Runs the library side of DS_Entry: Entry answers DAT_ENTRYPOINT and library-wide triplets
 * itself, opens and closes sessions keyed by the application's Id, and sends the rest to that
 * application's session through Route. Conditions of calls outside a session are kept in
 * condition_ and reported by the next DAT_STATUS. A subclass supplies the library identity and
 * builds sessions.
 */
#include "SourceLibrary.h"

#include "SourceMemory.h"

namespace twainsource {

SourceLibrary::~SourceLibrary() = default;

TW_UINT16 SourceLibrary::Fail(TW_UINT16 condition) {
  condition_ = condition;
  return TWRC_FAILURE;
}

TW_UINT16 SourceLibrary::Route(SourceSession& session, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
  return session.Entry(dg, dat, msg, data);
}

// Refuses a second session for an application whose Id already has one.
TW_UINT16 SourceLibrary::Open(const TW_IDENTITY& app, TW_IDENTITY* identity) {
  if (identity == nullptr) return Fail(TWCC_BADVALUE);
  const TW_UINT32 appId = app.Id;
  if (sessions_.count(appId) != 0) return Fail(TWCC_MAXCONNECTIONS);
  // Stays TWCC_BUMMER when OpenSession fails without setting a condition.
  TW_UINT16 condition = TWCC_BUMMER;
  std::unique_ptr<SourceSession> session = OpenSession(app, *identity, condition);
  if (session == nullptr) return Fail(condition);
  *identity = session->Self();
  sessions_[appId] = std::move(session);
  // Clears any condition left by an earlier failed call.
  condition_ = TWCC_SUCCESS;
  return TWRC_SUCCESS;
}

TW_UINT16 SourceLibrary::Entry(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
  // Handled before any session lookup, so it works with or without an origin and an open session.
  if (dg == DG_CONTROL && dat == DAT_ENTRYPOINT && msg == MSG_SET) {
    if (data == nullptr) return Fail(TWCC_BADVALUE);
    virtualscanner::SetManagerEntryPoints(static_cast<TW_ENTRYPOINT*>(data));
    return TWRC_SUCCESS;
  }
  // The Id is copied into a TW_UINT32 before the lookup, so no reference to the packed field is
  // formed.
  const auto session = origin != nullptr ? sessions_.find(TW_UINT32{origin->Id}) : sessions_.end();
  // With a session open, this triplet goes on to the session, which answers with its own identity.
  if (dg == DG_CONTROL && dat == DAT_IDENTITY && msg == MSG_GET && session == sessions_.end())
    return LibraryIdentity(static_cast<TW_IDENTITY*>(data));
  if (origin == nullptr) return Fail(TWCC_BADPROTOCOL);
  if (dg == DG_CONTROL && dat == DAT_STATUS && msg == MSG_GET) {
    if (data == nullptr) return Fail(TWCC_BADVALUE);
    // A session's condition is taken and cleared by the session; the library's own is cleared
    // here, so each condition is reported once.
    const TW_UINT16 code = session != sessions_.end() ? session->second->TakeCondition() : condition_;
    if (session == sessions_.end()) condition_ = TWCC_SUCCESS;
    *static_cast<TW_STATUS*>(data) = TW_STATUS{code, 0};
    return TWRC_SUCCESS;
  }
  // Checked before the session test below, since opening is the one triplet valid without a
  // session.
  if (dg == DG_CONTROL && dat == DAT_IDENTITY && msg == MSG_OPENDS)
    return Open(*origin, static_cast<TW_IDENTITY*>(data));
  if (session == sessions_.end()) return Fail(TWCC_SEQERROR);
  if (dg == DG_CONTROL && dat == DAT_IDENTITY && msg == MSG_CLOSEDS) {
    // Closing is allowed only in state 4; erasing destroys the session it owns.
    if (session->second->State() != 4) return session->second->Reject(TWCC_SEQERROR);
    sessions_.erase(session);
    return TWRC_SUCCESS;
  }
  return Route(*session->second, dg, dat, msg, data);
}

}  // namespace twainsource
