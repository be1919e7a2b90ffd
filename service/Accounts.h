// Who may ask: the OAuth client (identifier and secret), the demo listener (login and password)
// and the access tokens issued to it. The generated values are kept in the data folder (0600),
// so a restarted service accepts the tokens it issued before; values given on the command line
// take their place without being stored.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace velmor::service {

struct Credentials {
    std::string clientId; // 32 lower-case hex digits, as the client's settings demand
    std::string clientSecret;
    std::string login;
    std::string password;
    std::string storageKey; // signs the storage addresses; never leaves the service
};

struct CredentialOverrides {
    std::optional<std::string> clientId, clientSecret, login, password;
};

class Accounts {
  public:
    Accounts(const std::string &dataDir, const CredentialOverrides &overrides, int listenerUid,
             int tokenLifetimeSeconds);

    const Credentials &credentials() const { return m_credentials; }
    int listenerUid() const { return m_uid; }
    int tokenLifetimeSeconds() const { return m_lifetimeSeconds; }

    bool checkListener(const std::string &login, const std::string &password) const;
    bool checkClient(const std::string &clientId, const std::string &clientSecret) const;
    bool knownClient(const std::string &clientId) const;

    // A new access token for the listener, stored before it is handed out.
    std::string issueToken();
    std::optional<int> uidForToken(const std::string &token) const;

  private:
    void saveTokensLocked() const;

    std::string m_tokenFile;
    Credentials m_credentials;
    int m_uid;
    int m_lifetimeSeconds;
    mutable std::mutex m_mutex; // guards m_tokens
    // Keyed by the token's signature under the storage key: the file holds no usable token.
    std::map<std::string, long long> m_tokens; // signature -> expiry (unix seconds)
};

} // namespace velmor::service
