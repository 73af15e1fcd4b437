/*
 * Announces each shared source as an eSCL service through the Avahi daemon. The constructor starts
 * Avahi's poll thread and client. Advertise stores a Service and publishes it at once if the
 * daemon is running; otherwise OnClient publishes every stored service when the client reaches the
 * running state. Each Service owns one entry group, reused whenever it is published again. A name
 * collision, reported by the add call or later through OnGroup, renames the service to Avahi's
 * alternative and publishes it again. fServices and fRunning are shared with the Avahi thread and
 * are touched only under its lock or from its callbacks.
 */
#include "share/ServiceAdvertiser.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <iostream>

namespace {
// Service names are cut to this many bytes before they are published.
constexpr std::size_t kMaxServiceName = 63;  // a DNS label
}

// Held through unique_ptr so that its address, which Avahi keeps as the group callback's data,
// stays fixed as fServices grows.
struct TServiceAdvertiser::Service {
  TServiceAdvertiser* owner = nullptr;
  std::string name;
  TTxtRecord txt;
  AvahiEntryGroup* group = nullptr;
};

struct TServiceAdvertiserCallbacks {
  static void OnClient(AvahiClient* client, AvahiClientState state, void* cls) {
    auto* self = static_cast<TServiceAdvertiser*>(cls);
    switch (state) {
      case AVAHI_CLIENT_S_RUNNING:
        self->fRunning = true;
        self->PublishAll(client);
        break;
      case AVAHI_CLIENT_S_COLLISION:
      case AVAHI_CLIENT_S_REGISTERING:
        // The host's name changes: the services go and come back under it.
        self->fRunning = false;
        // Resetting empties each group without freeing it, so the next running state publishes
        // every service again into the same groups.
        for (auto& service : self->fServices)
          if (service->group != nullptr) avahi_entry_group_reset(service->group);
        break;
      case AVAHI_CLIENT_FAILURE:
        self->fRunning = false;
        std::cerr << "scanbench-share: not advertised on the network (Avahi: "
                  << avahi_strerror(avahi_client_errno(client)) << ")\n";
        break;
      default:
        break;
    }
  }

  // Runs on Avahi's thread. Only a collision needs action; every other group state is left alone.
  static void OnGroup(AvahiEntryGroup* group, AvahiEntryGroupState state, void* cls) {
    auto* service = static_cast<TServiceAdvertiser::Service*>(cls);
    if (state != AVAHI_ENTRY_GROUP_COLLISION) return;
    // Another scanner on the network has the name: the next free one.
    char* other = avahi_alternative_service_name(service->name.c_str());
    service->name = other;
    avahi_free(other);
    service->owner->Publish(avahi_entry_group_get_client(group), *service);
  }
};

TServiceAdvertiser::TServiceAdvertiser(int port) : fPort(port) {
  fPoll = avahi_threaded_poll_new();
  if (fPoll == nullptr) {
    std::cerr << "scanbench-share: not advertised on the network (Avahi cannot start)\n";
    return;
  }
  int error = 0;
  // OnClient receives this object as its data pointer, so the object must stay at one address
  // while the client lives.
  fClient = avahi_client_new(avahi_threaded_poll_get(fPoll), AvahiClientFlags(0), &TServiceAdvertiserCallbacks::OnClient,
                             this, &error);
  if (fClient == nullptr) {
    std::cerr << "scanbench-share: not advertised on the network (Avahi: " << avahi_strerror(error) << ")\n";
    // On failure the poll is freed and fPoll is left null, which Advertise and the destructor read
    // as "no Avahi".
    avahi_threaded_poll_free(fPoll);
    fPoll = nullptr;
    return;
  }
  // From here on, the callbacks run on Avahi's own thread.
  avahi_threaded_poll_start(fPoll);
}

TServiceAdvertiser::~TServiceAdvertiser() {
  if (fPoll == nullptr) return;
  // The thread is stopped first so that no callback runs while the client and its groups are
  // freed.
  avahi_threaded_poll_stop(fPoll);
  // Freeing the client withdraws its services and frees their groups.
  avahi_client_free(fClient);
  avahi_threaded_poll_free(fPoll);
}

void TServiceAdvertiser::Advertise(const std::string& name, const TTxtRecord& txt) {
  if (fPoll == nullptr) return;
  auto service = std::make_unique<Service>();
  service->owner = this;
  service->name = name.substr(0, kMaxServiceName);
  service->txt = txt;
  // The lock keeps Avahi's thread out while fServices grows and fRunning is read. A service added
  // before the daemon runs waits for PublishAll.
  avahi_threaded_poll_lock(fPoll);
  fServices.push_back(std::move(service));
  if (fRunning) Publish(fClient, *fServices.back());
  avahi_threaded_poll_unlock(fPoll);
}

void TServiceAdvertiser::PublishAll(AvahiClient* client) {
  for (auto& service : fServices) Publish(client, *service);
}

void TServiceAdvertiser::Publish(AvahiClient* client, Service& service) {
  if (service.group == nullptr)
    service.group = avahi_entry_group_new(client, &TServiceAdvertiserCallbacks::OnGroup, &service);
  if (service.group == nullptr) return;
  // Resetting before adding makes a repeated publish replace the group's earlier entries instead
  // of adding to them.
  avahi_entry_group_reset(service.group);
  AvahiStringList* strings = nullptr;
  // Avahi prepends: the record is built backwards so that it is published in order.
  for (auto it = service.txt.rbegin(); it != service.txt.rend(); ++it)
    strings = avahi_string_list_add_pair(strings, it->first.c_str(), it->second.c_str());
  const int added = avahi_entry_group_add_service_strlst(service.group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                         AvahiPublishFlags(0), service.name.c_str(), "_uscan._tcp",
                                                         nullptr, nullptr, static_cast<std::uint16_t>(fPort), strings);
  avahi_string_list_free(strings);
  // A name already taken fails the add at once. The service is renamed to Avahi's alternative and
  // published again.
  if (added == AVAHI_ERR_COLLISION) {
    char* other = avahi_alternative_service_name(service.name.c_str());
    service.name = other;
    avahi_free(other);
    Publish(client, service);
    return;
  }
  if (added < 0) {
    std::cerr << "scanbench-share: " << service.name << ": not advertised (Avahi: " << avahi_strerror(added) << ")\n";
    return;
  }
  // Commit sends the entries to the daemon; a conflict found later arrives through OnGroup.
  avahi_entry_group_commit(service.group);
}
