#pragma once

// The token in the desktop's keyring (Secret Service, or the desktop's own wallet), through
// QtKeychain. One entry per profile: the key names the profile. The keyring answers
// asynchronously; the completions come from the main thread's event loop.
//
// Threads: main thread only.
#include "platform/TokenStore.h"

namespace velmor {

class TokenStoreKeyring : public TokenStore {
  public:
    TokenStoreKeyring(QString service, QString key);

    void read(ReadDone done) override;
    void write(const std::optional<QString> &token, WriteDone done) override;
    QString description() const override;

  private:
    QString m_service;
    QString m_key;
};

} // namespace velmor
