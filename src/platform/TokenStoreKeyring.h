#pragma once

// The token in the desktop's keyring (Secret Service, or the desktop's own wallet), through
// QtKeychain. One entry per profile: the key names the profile. The keyring answers
// asynchronously; the completions come from the main thread's event loop, each once: with the
// keyring's answer, or as a failure when it has not answered within the time-out.
//
// Threads: main thread only.
#include "platform/TokenStore.h"

namespace velmor {

class TokenStoreKeyring : public TokenStore {
  public:
    static constexpr int kDefaultTimeoutMs = 5000;

    TokenStoreKeyring(QString service, QString key, int timeoutMs = kDefaultTimeoutMs);

    void read(ReadDone done) override;
    void write(const std::optional<QString> &token, WriteDone done) override;
    QString description() const override;

    static QString timeoutError(int timeoutMs);
    static void timedOut(const ReadDone &done, int timeoutMs);
    static void timedOut(const WriteDone &done, int timeoutMs);

  private:
    QString m_service;
    QString m_key;
    int m_timeoutMs;
};

} // namespace velmor
