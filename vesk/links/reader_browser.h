#pragma once

#include "vesk/links/avahi_qt_poll.h"
#include "vesk/links/network_link.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct AvahiClient;
struct AvahiServiceBrowser;
struct AvahiServiceResolver;

namespace vesk::links {

// Finds readers that offer Wireless sync on the local network (DNS-SD service
// "_vesk-sync._tcp" with a TXT record "id", "v" and "model"), on the main thread.
class ReaderBrowser {
 public:
  static constexpr const char* serviceType = "_vesk-sync._tcp";

  struct Found {
    std::string deviceID;
    std::string model;
    NetworkEndpoint endpoint;
    bool operator==(const Found&) const = default;
  };

  struct Problem {
    enum class Kind { failed, denied };
    Kind kind = Kind::failed;
    std::string message;
    bool operator==(const Problem&) const = default;
  };

  // One resolved service: its TXT strings ("key=value"), nothing without a TXT record.
  struct Result {
    std::optional<std::vector<std::string>> txt;
    NetworkEndpoint endpoint;
  };

  ReaderBrowser();
  ~ReaderBrowser();
  ReaderBrowser(const ReaderBrowser&) = delete;
  ReaderBrowser& operator=(const ReaderBrowser&) = delete;

  // Called on the main thread after every change of state and of `found`.
  std::function<void()> onChange;

  // Starts browsing; does nothing while browsing. After a failure it starts again 5 s later.
  void start();

  const std::map<std::string, Found>& found() const { return found_; }
  const std::optional<Problem>& problem() const { return problem_; }

  // The readers a set of results names: valid TXT records only, the first result of
  // each device id kept.
  static std::map<std::string, Found> tableOf(const std::vector<Result>& results);
  // A reader's identity from its TXT strings; nothing when "id" or "v" is invalid.
  static std::optional<Found> fromTXT(const std::vector<std::string>& txt, const NetworkEndpoint& endpoint);

  // The host to connect to for an address a service resolved to on interface `interface`: an
  // IPv6 link-local address carries the interface as its scope, without which it can't be reached.
  static std::string endpointHost(const std::string& address, int interface);

  // Where the browsing callbacks land.
  void resultsChanged(const std::vector<Result>& results);
  void stateChanged(std::optional<Problem> problem, bool failed);

 private:
  struct Service;
  static void clientCallback(AvahiClient* client, int state, void* self);
  void stop();
  void publish();

  std::unique_ptr<AvahiQtPoll> poll_;
  AvahiClient* client_ = nullptr;
  AvahiServiceBrowser* browser_ = nullptr;
  std::map<std::string, std::unique_ptr<Service>> services_;
  std::map<std::string, Found> found_;
  std::optional<Problem> problem_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vesk::links
