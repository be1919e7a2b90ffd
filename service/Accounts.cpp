/*
 * Holds the credentials of the service's single listener and client, and issues and checks access
 * tokens. The constructor loads or generates the credentials and brings back unexpired tokens, so
 * both outlive a restart. Tokens are kept only as signatures made with the storage key, in memory
 * and on disk; a presented token is signed again and looked up. m_mutex guards the token map once
 * the object is in use, while the credentials stay unchanged after construction.
 */
#include "Accounts.h"
#include "Clock.h"

#include "CertificateAuthority.h"
#include "Json.h"
#include "Secrets.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velmor::service {

namespace {} // namespace

Accounts::Accounts(const std::string &dataDir, const CredentialOverrides &overrides,
                   int listenerUid, int tokenLifetimeSeconds)
    : m_uid(listenerUid), m_lifetimeSeconds(tokenLifetimeSeconds) {
    namespace fs = std::filesystem;
    const fs::path accountFile = fs::path(dataDir) / "account.json";
    m_tokenFile = (fs::path(dataDir) / "state" / "tokens.json").string();
    // Creates the data folder as well, which has to exist before account.json can be written.
    fs::create_directories(fs::path(dataDir) / "state");

    Json saved = readJsonFile(accountFile);
    if (saved) {
        m_credentials.clientId = stringMember(saved.get(), "clientId");
        m_credentials.clientSecret = stringMember(saved.get(), "clientSecret");
        m_credentials.login = stringMember(saved.get(), "login");
        m_credentials.password = stringMember(saved.get(), "password");
        m_credentials.storageKey = stringMember(saved.get(), "storageKey");
    }
    bool changed = false;
    // Generates only what is empty, so an account file that lacks one field keeps its others. The
    // file is rewritten only if something was filled in.
    auto fill = [&changed](std::string &field, const std::string &fresh) {
        if (field.empty()) {
            field = fresh;
            changed = true;
        }
    };
    fill(m_credentials.clientId, randomHex(16));
    fill(m_credentials.clientSecret, randomHex(16));
    fill(m_credentials.login, "listener-" + randomDigits(4));
    fill(m_credentials.password, randomHex(8));
    // A new storage key makes the saved tokens useless, since their signatures no longer match.
    fill(m_credentials.storageKey, randomHex(32));
    if (changed) {
        Json document = jsonObject();
        putString(document.get(), "clientId", m_credentials.clientId);
        putString(document.get(), "clientSecret", m_credentials.clientSecret);
        putString(document.get(), "login", m_credentials.login);
        putString(document.get(), "password", m_credentials.password);
        putString(document.get(), "storageKey", m_credentials.storageKey);
        if (!writeFileAtomically(accountFile.string(), printJson(document.get()) + "\n", 0600))
            throw std::runtime_error("cannot write " + accountFile.string());
    }
    // Overrides come after the save, so they last for this run and never reach account.json.
    if (overrides.clientId)
        m_credentials.clientId = *overrides.clientId;
    if (overrides.clientSecret)
        m_credentials.clientSecret = *overrides.clientSecret;
    if (overrides.login)
        m_credentials.login = *overrides.login;
    if (overrides.password)
        m_credentials.password = *overrides.password;

    if (Json tokens = readJsonFile(m_tokenFile)) {
        const long long now = nowUnix();
        const cJSON *entry = nullptr;
        cJSON_ArrayForEach(entry, tokens.get()) {
            long long expires = numberMember(entry, "expires");
            std::string signature = stringMember(entry, "signature");
            // Uses the same limit as uidForToken: a token whose expiry equals the current second
            // is already expired.
            if (expires > now && !signature.empty())
                m_tokens[signature] = expires;
        }
    }
}

bool Accounts::checkListener(const std::string &login, const std::string &password) const {
    // Both compared in full, so a wrong login takes as long as a wrong password.
    bool loginMatches = equalInConstantTime(login, m_credentials.login);
    bool passwordMatches = equalInConstantTime(password, m_credentials.password);
    return loginMatches && passwordMatches;
}

bool Accounts::checkClient(const std::string &clientId, const std::string &clientSecret) const {
    return knownClient(clientId) && equalInConstantTime(clientSecret, m_credentials.clientSecret);
}

// Tests the id alone, so a true result does not prove who is asking; checkClient also demands the
// secret.
bool Accounts::knownClient(const std::string &clientId) const {
    return clientId == m_credentials.clientId;
}

// The caller gets the only copy of the token text, which cannot be read back from the map or the
// file. Throws if the token file cannot be written.
std::string Accounts::issueToken() {
    std::string token = "vt1." + randomHex(24);
    const long long now = nowUnix();
    std::lock_guard lock(m_mutex);
    // Expired entries are dropped here, which keeps the map and the file from growing with each
    // token ever issued.
    std::erase_if(m_tokens, [now](const auto &entry) { return entry.second <= now; });
    // Issued at 1000 with a lifetime of 3600, a token expires at 4600: it works at 4599 and is
    // refused at 4600.
    m_tokens[signText(m_credentials.storageKey, token)] = now + m_lifetimeSeconds;
    saveTokensLocked();
    return token;
}

std::optional<int> Accounts::uidForToken(const std::string &token) const {
    // Signing needs no shared state, so it is done before taking the lock.
    std::string signature = signText(m_credentials.storageKey, token);
    std::lock_guard lock(m_mutex);
    auto found = m_tokens.find(signature);
    // Unknown and expired tokens give the same empty result. An expired entry stays in the map
    // until the next issueToken.
    if (found == m_tokens.end() || found->second <= nowUnix())
        return std::nullopt;
    return m_uid;
}

// The caller must hold m_mutex. Holding it through the write also keeps an older list from
// replacing a newer one on disk.
void Accounts::saveTokensLocked() const {
    Json list = jsonArray();
    for (const auto &[signature, expires] : m_tokens) {
        Json entry = jsonObject();
        putString(entry.get(), "signature", signature);
        // A double holds whole numbers exactly up to 2^53, far beyond Unix times in seconds.
        putNumber(entry.get(), "expires", static_cast<double>(expires));
        append(list.get(), std::move(entry));
    }
    if (!writeFileAtomically(m_tokenFile, printJson(list.get()) + "\n", 0600))
        throw std::runtime_error("cannot write " + m_tokenFile);
}

} // namespace velmor::service
