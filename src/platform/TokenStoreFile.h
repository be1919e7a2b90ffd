#pragma once

// The token in a file only the user can read: mode 0600 in a folder of mode 0700, both set on
// every write (a rewrite makes a new 0600 file and renames it into place). For machines where
// no keyring answers, and for headless runs that choose it outright. Reads and writes are
// quick local file operations, so they complete before read() and write() return.
//
// Threads: main thread only (it is called where the keyring store would be).
#include "platform/TokenStore.h"

namespace velmor {

class TokenStoreFile : public TokenStore {
  public:
    explicit TokenStoreFile(QString path);

    void read(ReadDone done) override;
    void write(const std::optional<QString> &token, WriteDone done) override;
    QString description() const override;

    const QString &path() const { return m_path; }

  private:
    QString m_path;
};

} // namespace velmor
