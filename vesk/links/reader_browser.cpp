/*
 * Turns Avahi's service announcements into a table of readers keyed by device id. start() creates
 * the Avahi client, whose callback opens a service browser once the daemon runs; the browser's
 * callback then keeps a resolver for each announced service in services_. A resolved or removed
 * service leads to publish(), which hands the current results to resultsChanged(), and that
 * replaces found_ when the table differs. Failures go through stateChanged(), which schedules
 * stop() and a later start(). The stop has to come first, since start() returns at once while
 * client_ is set.
 */
#include "vesk/links/reader_browser.h"

#include "vesk/links/bytes.h"

#include <QTimer>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <arpa/inet.h>
#include <netinet/in.h>

namespace vesk::links {

namespace {

constexpr int restartDelayMs = 5000;

// The first entry for the key decides. With key "id", "id=01ab" gives "01ab" and a bare "id" gives
// an empty string, while "idx=1" is passed over because the character after the key isn't "=".
std::optional<std::string> value(const std::vector<std::string>& txt, std::string_view key) {
  for (const auto& entry : txt) {
    if (entry.size() > key.size() && entry.compare(0, key.size(), key) == 0 && entry[key.size()] == '=') {
      return entry.substr(key.size() + 1);
    }
    if (entry == key) return std::string();
  }
  return std::nullopt;
}

}  // namespace

std::string ReaderBrowser::endpointHost(const std::string& address, int interface) {
  in6_addr v6{};
  if (interface > 0 && ::inet_pton(AF_INET6, address.c_str(), &v6) == 1 && IN6_IS_ADDR_LINKLOCAL(&v6))
    return address + "%" + std::to_string(interface);
  return address;
}

// Owns the resolver of one announced service; result stays empty until the first answer. Avahi
// holds this object's address as callback data, so it must keep its place on the heap while the
// resolver lives.
struct ReaderBrowser::Service {
  ReaderBrowser* owner = nullptr;
  AvahiServiceResolver* resolver = nullptr;
  std::optional<Result> result;
  ~Service() {
    if (resolver != nullptr) avahi_service_resolver_free(resolver);
  }
};

ReaderBrowser::ReaderBrowser() = default;

ReaderBrowser::~ReaderBrowser() {
  *alive_ = false;
  stop();
}

std::optional<ReaderBrowser::Found> ReaderBrowser::fromTXT(const std::vector<std::string>& txt,
                                                           const NetworkEndpoint& endpoint) {
  const auto id = value(txt, "id");
  // A missing "v" compares unequal to "1" and is refused like a wrong one; only "model" may be
  // absent.
  if (!id || !isLowerHexText(*id, 16) || value(txt, "v") != "1") return std::nullopt;
  return Found{*id, value(txt, "model").value_or(""), endpoint};
}

std::map<std::string, ReaderBrowser::Found> ReaderBrowser::tableOf(const std::vector<Result>& results) {
  std::map<std::string, Found> table;
  for (const auto& result : results) {
    if (!result.txt) continue;
    // emplace leaves an existing id alone, so the order of the results decides which endpoint a
    // reader gets.
    if (auto found = fromTXT(*result.txt, result.endpoint)) table.emplace(found->deviceID, std::move(*found));
  }
  return table;
}

void ReaderBrowser::resultsChanged(const std::vector<Result>& results) {
  auto table = tableOf(results);
  if (table == found_) return;
  found_ = std::move(table);
  if (onChange) onChange();
}

void ReaderBrowser::stateChanged(std::optional<Problem> problem, bool failed) {
  problem_ = std::move(problem);
  if (failed) {
    // Avahi reports failures from inside its own callbacks: tear down after they return.
    std::weak_ptr<bool> alive = alive_;
    // The weak pointer can't be locked once the browser is destroyed, so a late timer doesn't
    // touch the dead object.
    QTimer::singleShot(0, [this, alive] {
      if (alive.lock()) stop();
    });
    // Runs after the stop above has cleared client_. If browsing was started again in the
    // meantime, this call does nothing.
    QTimer::singleShot(restartDelayMs, [this, alive] {
      if (alive.lock()) start();
    });
  }
  if (onChange) onChange();
}

void ReaderBrowser::start() {
  if (client_ != nullptr) return;
  // client_ is null here, so no client still uses the poll object being replaced.
  poll_ = std::make_unique<AvahiQtPoll>();
  int error = 0;
  // Without a running daemon the client waits for one instead of failing.
  client_ = avahi_client_new(
      poll_->poll(), AVAHI_CLIENT_NO_FAIL,
      [](AvahiClient* c, AvahiClientState s, void* self) { clientCallback(c, s, self); }, this, &error);
  if (client_ == nullptr) {
    stateChanged(Problem{error == AVAHI_ERR_ACCESS_DENIED ? Problem::Kind::denied : Problem::Kind::failed,
                         avahi_strerror(error)},
                 true);
  }
}

void ReaderBrowser::stop() {
  // The order matters: avahi_client_free also frees the client's resolvers and browsers, so
  // freeing them after it would free them twice.
  services_.clear();
  if (browser_ != nullptr) avahi_service_browser_free(browser_);
  browser_ = nullptr;
  if (client_ != nullptr) avahi_client_free(client_);
  client_ = nullptr;
}

void ReaderBrowser::publish() {
  std::vector<Result> results;
  // The map goes by key text, and keys begin with interface and protocol. For a reader resolved on
  // interface 2 over both protocols, "2/0/..." (IPv4) comes before "2/1/..." (IPv6), so tableOf()
  // keeps the IPv4 endpoint.
  for (const auto& [key, service] : services_) {
    if (service->result) results.push_back(*service->result);
  }
  resultsChanged(results);
}

void ReaderBrowser::clientCallback(AvahiClient* client, int state, void* self) {
  auto* browser = static_cast<ReaderBrowser*>(self);
  switch (state) {
    case AVAHI_CLIENT_S_RUNNING: {
      // The client can enter the running state more than once, for example after a host name
      // change; the existing browser is kept then.
      if (browser->browser_ == nullptr) {
        browser->client_ = client;  // the first call comes from inside avahi_client_new
        browser->browser_ = avahi_service_browser_new(
            client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, serviceType, nullptr,
            static_cast<AvahiLookupFlags>(0),
            [](AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
               const char* name, const char* type, const char* domain, AvahiLookupResultFlags,
               void* userdata) {
              auto* self = static_cast<ReaderBrowser*>(userdata);
              if (event == AVAHI_BROWSER_FAILURE) {
                const int error = avahi_client_errno(self->client_);
                self->stateChanged(Problem{Problem::Kind::failed, avahi_strerror(error)}, true);
                return;
              }
              // Events such as "all for now" concern no single service and carry null names.
              if (name == nullptr || type == nullptr || domain == nullptr) return;
              const std::string key = std::to_string(interface) + "/" + std::to_string(protocol) + "/" +
                                      name + "/" + type + "/" + domain;
              if (event == AVAHI_BROWSER_REMOVE) {
                // Erasing the entry also frees its resolver, so no later answer can reach the
                // deleted Service.
                self->services_.erase(key);
                self->publish();
              } else if (event == AVAHI_BROWSER_NEW) {
                auto service = std::make_unique<Service>();
                service->owner = self;
                // Taken before the move below empties the unique_ptr.
                Service* raw = service.get();
                self->services_[key] = std::move(service);
                // Resolved in the protocol it was found on: a reader seen over IPv4 and IPv6
                // gives one result of each, and one reached only over IPv6 is still found.
                raw->resolver = avahi_service_resolver_new(
                    self->client_, interface, protocol, name, type, domain, protocol,
                    static_cast<AvahiLookupFlags>(0),
                    [](AvahiServiceResolver*, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent resolved,
                       const char*, const char*, const char*, const char*, const AvahiAddress* address,
                       uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags, void* serviceData) {
                      auto* service = static_cast<Service*>(serviceData);
                      // A failed lookup leaves an earlier result of this service in place.
                      if (resolved != AVAHI_RESOLVER_FOUND || address == nullptr) return;
                      char text[AVAHI_ADDRESS_STR_MAX];
                      avahi_address_snprint(text, sizeof text, address);
                      Result result{std::nullopt, NetworkEndpoint{endpointHost(text, interface), port}};
                      if (txt != nullptr) {
                        result.txt.emplace();
                        for (AvahiStringList* entry = txt; entry != nullptr;
                             entry = avahi_string_list_get_next(entry)) {
                          // Copied by size, because a TXT string may hold zero bytes.
                          result.txt->push_back(
                              std::string(reinterpret_cast<const char*>(avahi_string_list_get_text(entry)),
                                          avahi_string_list_get_size(entry)));
                        }
                      }
                      service->result = std::move(result);
                      service->owner->publish();
                    },
                    raw);
              }
            },
            browser);
      }
      browser->stateChanged(std::nullopt, false);
      break;
    }
    case AVAHI_CLIENT_CONNECTING:
      // Not passed as a failure: the client connects by itself once a daemon appears, so no
      // restart is needed.
      browser->stateChanged(Problem{Problem::Kind::failed, avahi_strerror(AVAHI_ERR_NO_DAEMON)}, false);
      break;
    case AVAHI_CLIENT_FAILURE: {
      // Reads the error from the client passed in, as client_ is still null when this runs inside
      // avahi_client_new.
      const int error = avahi_client_errno(client);
      browser->stateChanged(
          Problem{error == AVAHI_ERR_ACCESS_DENIED ? Problem::Kind::denied : Problem::Kind::failed,
                  avahi_strerror(error)},
          true);
      break;
    }
    default:
      break;
  }
}

}  // namespace vesk::links
