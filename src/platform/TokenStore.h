#pragma once

// Where the access token is kept between runs: the desktop's keyring, or a file only the user
// can read. A store only moves the token to and from its place; UserDefaults decides which
// store to use and keeps the token in memory.
//
// Threads: main thread only. Completions run on the main thread, possibly before read() or
// write() returns.
#include <QString>

#include <functional>
#include <optional>

namespace velmor {

class TokenStore {
  public:
    struct ReadResult {
        bool answered = false;        // false: the store could not be reached at all
        std::optional<QString> token; // none: no token stored
        QString error;                // why it did not answer; never holds the token
    };
    using ReadDone = std::function<void(const ReadResult &)>;
    using WriteDone = std::function<void(bool written, const QString &error)>;

    virtual ~TokenStore() = default;
    virtual void read(ReadDone done) = 0;
    // Stores token, or removes the stored one when token is none.
    virtual void write(const std::optional<QString> &token, WriteDone done) = 0;
    // For log messages: what and where, never the token.
    virtual QString description() const = 0;
};

} // namespace velmor
