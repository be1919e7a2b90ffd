#pragma once

// Whole-content fetches and streaming downloads of https and file addresses.
//
// Remote transfers go through libcurl with the library's transfer settings: https only (also
// across redirects), verified against the configured CA set, with its connect and stall
// time-outs. Every other scheme is refused. A transfer counts only when the final reply has a
// 2xx status and, where the reply announced its length, all of it arrived: an error page or a
// cut-short reply never becomes content or a file.
//
// contentsOfUrl() holds the whole resource in memory, up to maxContentBytes. downloadToFile()
// streams into a temporary file beside the target and renames it into place only when the
// transfer is complete, so its memory stays flat whatever the size, and a failed or
// cancelled download leaves whatever was at the target untouched.
//
// Threads: blocking; meant for worker threads (any thread may call them).
#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace velmor {

class Url;

class UrlFetch {
  public:
    static constexpr qint64 maxContentBytes = 256LL * 1024 * 1024;

    // Called as bytes arrive: received so far and the announced total (-1 when unknown).
    // Returning false cancels the download.
    using Progress = std::function<bool(qint64 receivedBytes, qint64 totalBytes)>;

    static std::optional<QByteArray> contentsOfUrl(const Url &url);
    // fileError, when given, receives errno of a failed write beside the target (ENOSPC for a
    // full disk), or 0 when the transfer itself failed.
    static bool downloadToFile(const Url &url, const QString &path, const Progress &progress = {},
                               int *fileError = nullptr);
};

} // namespace velmor
