/*
 * Wraps libmicrohttpd so that each THttpDaemon is one listening socket with a thread per
 * connection. Accept asks the client filter whether a peer may connect. Access is called several
 * times for each request: once to create a RequestContext, once for each chunk of body data, and a
 * last time with no data, when it builds a THttpRequest, calls the handler and queues the answer.
 * Completed runs when the request ends, calls onIncomplete if the response was not fully sent, and
 * frees the context. A response is either a whole buffer or a chunked stream pulled through a
 * THttpBodyReader.
 */
#include "share/HttpDaemon.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

// Per-request state, held in libmicrohttpd's per-request pointer from the first Access call until
// Completed deletes it.
struct RequestContext {
  std::string body;
  bool tooLarge = false;
  // Moved out of the answer so that Completed can still call it after the handler's response
  // object is gone.
  std::function<void()> onIncomplete;
};

constexpr unsigned kConnectionLimit = 64;
constexpr unsigned kConnectionsPerClient = 16;
constexpr unsigned kIdleSeconds = 60;
constexpr std::size_t kChunkSize = 64 * 1024;

// Maps the reader's convention (a count, 0 at the end, negative when broken off) to
// libmicrohttpd's, so that a broken stream ends the chunked response with an error rather than as
// a complete body.
ssize_t ReadBody(void* cls, std::uint64_t, char* buffer, std::size_t max) {
  const long count = (*static_cast<THttpBodyReader*>(cls))(buffer, max);
  if (count > 0) return static_cast<ssize_t>(count);
  return count == 0 ? MHD_CONTENT_READER_END_OF_STREAM : MHD_CONTENT_READER_END_WITH_ERROR;
}

// The body is moved out of `answer`, and its ownership passes to libmicrohttpd through the free
// callback. It is deleted here only when the response could not be created.
MHD_Response* CreateResponse(THttpResponse& answer) {
  if (answer.bodyReader) {
    auto* reader = new THttpBodyReader(std::move(answer.bodyReader));
    // Unknown size: sent chunked, each chunk as soon as the reader has it.
    MHD_Response* response = MHD_create_response_from_callback(
        MHD_SIZE_UNKNOWN, kChunkSize, &ReadBody, reader, [](void* owned) { delete static_cast<THttpBodyReader*>(owned); });
    if (response == nullptr) delete reader;
    return response;
  }
  auto* body = new std::string(std::move(answer.body));
  MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
      body->size(), body->data(), [](void* owned) { delete static_cast<std::string*>(owned); }, body);
  if (response == nullptr) delete body;
  return response;
}

}  // namespace

struct THttpDaemonCallbacks {
  static MHD_Result Accept(void* cls, const sockaddr* address, socklen_t) {
    return static_cast<THttpDaemon*>(cls)->fFilter.Allows(address) ? MHD_YES : MHD_NO;
  }

  static MHD_Result Access(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                           const char* uploadData, size_t* uploadSize, void** state) {
    auto* self = static_cast<THttpDaemon*>(cls);
    auto* context = static_cast<RequestContext*>(*state);
    // The first call carries only the headers; returning with a fresh context asks libmicrohttpd
    // to go on with the body.
    if (context == nullptr) {
      *state = new RequestContext;
      return MHD_YES;
    }
    // Setting *uploadSize to 0 marks the chunk as consumed. Example: with kMaxBody 65536, a
    // 60000-byte body followed by a 10000-byte chunk sets tooLarge, and every later chunk is
    // dropped too.
    if (*uploadSize > 0) {
      // An oversized body is read to its end and dropped, so the refusal can be answered.
      if (context->tooLarge || context->body.size() + *uploadSize > THttpDaemon::kMaxBody) {
        context->tooLarge = true;
        context->body.clear();
      } else {
        context->body.append(uploadData, *uploadSize);
      }
      *uploadSize = 0;
      return MHD_YES;
    }
    const auto header = [connection](const char* name) {
      const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
      return std::string(value != nullptr ? value : "");
    };
    // Reached when no upload data is pending, so the body is complete; headers that are absent
    // become empty strings.
    THttpRequest request{method, url, std::move(context->body), context->tooLarge, header("Origin"), header("Host")};
    THttpResponse answer;
    try {
      answer = self->fHandler(request);
    } catch (const std::exception& e) {
      // Any handler exception becomes a 500 response whose body is the exception's message.
      answer = THttpResponse{500, "text/plain", std::string(e.what()) + "\n", {}, {}, {}};
    }
    context->onIncomplete = std::move(answer.onIncomplete);
    MHD_Response* response = CreateResponse(answer);
    // MHD_NO makes libmicrohttpd close the connection without an answer.
    if (response == nullptr) return MHD_NO;
    if (!answer.contentType.empty()) MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType.c_str());
    for (const auto& [name, value] : answer.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
    // The queued connection holds its own reference to the response, so releasing it here does not
    // cut off sending.
    MHD_destroy_response(response);
    return queued;
  }

  static void Completed(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode how) {
    auto* context = static_cast<RequestContext*>(*state);
    if (context == nullptr) return;
    // Any end other than a completed response, such as the client leaving, a timeout or an error,
    // triggers onIncomplete.
    if (how != MHD_REQUEST_TERMINATED_COMPLETED_OK && context->onIncomplete) context->onIncomplete();
    delete context;
    *state = nullptr;
  }
};

THttpDaemon::THttpDaemon(const std::string& address, int port, TClientFilter filter, THttpHandler handler)
    : fFilter(std::move(filter)), fHandler(std::move(handler)) {
  sockaddr_storage storage{};
  // A thread per connection lets a handler block while waiting for scanned bytes without holding
  // up other clients.
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION;
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    in->sin_family = AF_INET;
    in->sin_port = htons(static_cast<std::uint16_t>(port));
    in->sin_addr = v4;
  } else if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
    auto* in = reinterpret_cast<sockaddr_in6*>(&storage);
    in->sin6_family = AF_INET6;
    in->sin6_port = htons(static_cast<std::uint16_t>(port));
    in->sin6_addr = v6;
    // IPv6 only, also for "::": IPv4 clients come through an IPv4 address of their own, and a
    // dual-stack "::" would take the port from a "0.0.0.0" listener given beside it.
    flags |= MHD_USE_IPv6;
  } else {
    // Only numeric addresses are accepted; host names are never resolved here.
    throw std::runtime_error("not a numeric address: " + address);
  }
  fDaemon = MHD_start_daemon(flags, static_cast<std::uint16_t>(port), &THttpDaemonCallbacks::Accept, this,
                             &THttpDaemonCallbacks::Access, this, MHD_OPTION_SOCK_ADDR, &storage,
                             MHD_OPTION_CONNECTION_LIMIT, kConnectionLimit, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
                             kConnectionsPerClient, MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,
                             MHD_OPTION_NOTIFY_COMPLETED, &THttpDaemonCallbacks::Completed, this, MHD_OPTION_END);
  // MHD_start_daemon returns nullptr when it cannot start, for example when the port is already
  // taken.
  if (fDaemon == nullptr)
    throw std::runtime_error("cannot listen on " + address + " port " + std::to_string(port) + " (" +
                             std::strerror(errno) + ")");
}

THttpDaemon::~THttpDaemon() { MHD_stop_daemon(fDaemon); }

int THttpDaemon::Port() const {
  const MHD_DaemonInfo* info = MHD_get_daemon_info(fDaemon, MHD_DAEMON_INFO_BIND_PORT);
  // Port 0 is returned when libmicrohttpd cannot report the bound port.
  return info != nullptr ? info->port : 0;
}
