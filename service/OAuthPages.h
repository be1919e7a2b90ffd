// The OAuth server: the authorize pages (sign-in form, consent, and the final page whose text
// holds the access token, or the confirmation code for response_type=code), the device-code
// flow (code endpoint, the page where the listener confirms the user code) and the token
// endpoint. Pending sign-ins live in memory only: a restart drops them, tokens already issued
// stay valid.
#pragma once

#include "Accounts.h"
#include "Router.h"

#include <map>
#include <mutex>
#include <string>

namespace velmor::service {

struct OAuthTimings {
    int deviceIntervalSeconds = 5;
    int deviceLifetimeSeconds = 300;
    int codeLifetimeSeconds = 600; // consent tickets and confirmation codes
};

class OAuthPages {
  public:
    OAuthPages(Accounts &accounts, std::string host, OAuthTimings timings)
        : m_accounts(accounts), m_host(std::move(host)), m_timings(timings) {}

    void addRoutes(Router &router);

  private:
    enum class DeviceState { Pending, Confirmed, Denied };
    struct Ticket { // a signed-in listener who has not answered the consent page yet
        std::string clientId;
        std::string responseType; // "token" or "code"; empty for a device confirmation
        std::string deviceCode;
        long long expires = 0;
    };
    struct Device {
        std::string userCode;
        std::string clientId;
        std::string deviceName;
        long long expires = 0;
        DeviceState state = DeviceState::Pending;
    };
    struct Expiring {
        std::string clientId;
        long long expires = 0;
    };

    void authorizePage(const Call &call, httplib::Response &response) const;
    void authorizeLogin(const Call &call, httplib::Response &response);
    void authorizeConsent(const Call &call, httplib::Response &response);
    void deviceCode(const Call &call, httplib::Response &response);
    void devicePage(const Call &call, httplib::Response &response) const;
    void deviceLogin(const Call &call, httplib::Response &response);
    void deviceConsent(const Call &call, httplib::Response &response);
    void token(const Call &call, httplib::Response &response);

    void replyToken(httplib::Response &response);
    void purgeExpiredLocked(long long now);

    Accounts &m_accounts;
    const std::string m_host;
    const OAuthTimings m_timings;
    std::mutex m_mutex; // guards the maps below
    std::map<std::string, Ticket> m_tickets;
    std::map<std::string, Expiring> m_codes; // confirmation codes
    std::map<std::string, Device> m_devices; // by device code
    std::map<std::string, Expiring> m_refreshTokens;
};

} // namespace velmor::service
