#pragma once

// The token in a file only the user can read: mode 0600 in a folder of mode 0700, both set on
// every write (a rewrite makes a new 0600 file and renames it into place). For machines where
// no keyring answers, and for headless runs that choose it outright. Reads and writes are
// quick local file operations, so they complete before read() and write() return. A read takes
// at most kMaxFileBytes and never follows a link; anything else in the file's place reads as no
// token (with a warning), and the next write replaces it.
//
// Threads: main thread only (it is called where the keyring store would be).
#include "platform/TokenStore.h"

namespace velmor {

class TokenStoreFile : public TokenStore {
  public:
    // Access tokens are a few hundred bytes.
    static constexpr qsizetype kMaxFileBytes = 4096;

    explicit TokenStoreFile(QString path);

    void read(ReadDone done) override;
    void write(const std::optional<QString> &token, WriteDone done) override;
    QString description() const override;

    const QString &path() const { return m_path; }

  private:
    QString m_path;
};

} // namespace velmor
