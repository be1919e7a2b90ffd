/*
 * Fetches a resource by choosing a reader from the address's scheme and pushing the bytes into a
 * Sink, either a capped memory buffer or an AtomicFile. For https, curl hands each piece of the
 * body to receive(), which checks the status, feeds the sink and counts the bytes in a Transfer
 * shared with transferHttps(), where the count is compared with the announced length at the end. A
 * sink that refuses bytes, or a progress callback that returns false, stops either reader. The
 * buffer is handed out, or the file committed, only after the reader reports success.
 */
#include "platform/UrlFetch.h"

#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/Url.h"

#include "cVelmorTransfer.h"

#include <QFile>
#include <QFileInfo>

#include <memory>

namespace velmor {

namespace {

// Where the bytes of a transfer go: memory or a file.
class Sink {
  public:
    virtual ~Sink() = default;
    // False means the bytes were not kept, and both readers then give up the transfer.
    virtual bool take(const char *data, qint64 size) = 0;
    // A hint given at most once, before the first take(); a sink may ignore it, and the value is
    // -1 when the length is unknown.
    virtual void expect(qint64) {}
};

class MemorySink : public Sink {
  public:
    // Growing by doubling would hold up to twice the reply at the end.
    void expect(qint64 totalBytes) override {
        // An unknown or oversized length reserves nothing; take() still enforces the limit on what
        // really arrives.
        if (totalBytes > 0 && totalBytes <= UrlFetch::maxContentBytes)
            m_bytes.reserve(totalBytes);
    }
    bool take(const char *data, qint64 size) override {
        // Tested before appending, so the buffer never passes the limit: a total of exactly 256
        // MiB is accepted, one byte more is refused.
        if (m_bytes.size() + size > UrlFetch::maxContentBytes)
            return false;
        m_bytes.append(data, size);
        return true;
    }
    QByteArray m_bytes;
};

class FileSink : public Sink {
  public:
    explicit FileSink(AtomicFile &file) : m_file(file) {}
    bool take(const char *data, qint64 size) override { return m_file.write(data, size); }
    AtomicFile &m_file;
};

// The state that curl's callbacks share with transferHttps(). It lives on that function's stack,
// which is enough because curl_easy_perform() blocks until the callbacks are done.
struct Transfer {
    CURL *handle = nullptr;
    Sink *sink = nullptr;
    const UrlFetch::Progress *progress = nullptr;
    qint64 received = 0;
    // Serves the log line: curl itself would report the refusal in receive() as a mere write
    // error.
    bool refusedStatus = false;
    bool started = false;
};

bool isSuccess(long status) {
    return status >= 200 && status < 300;
}

// Drops the query and the user info, where an address may carry keys or passwords, before it
// reaches the log.
QString forLog(const Url &url) {
    return url.qUrl().toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
}

// curl takes a return value other than the number of bytes offered as a failure and ends the
// transfer.
size_t receive(char *data, size_t size, size_t count, void *userdata) {
    auto *transfer = static_cast<Transfer *>(userdata);
    const size_t bytes = size * count;
    // Look at the status before keeping a byte: the body of an error reply is never stored.
    long status = 0;
    curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
    if (!isSuccess(status)) {
        transfer->refusedStatus = true;
        return 0; // aborts the transfer
    }
    if (!transfer->started) {
        transfer->started = true;
        curl_off_t announced = -1;
        curl_easy_getinfo(transfer->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        transfer->sink->expect(announced);
    }
    if (!transfer->sink->take(data, static_cast<qint64>(bytes)))
        return 0;
    // Counts just the bytes the sink accepted, for the length check after the transfer.
    transfer->received += static_cast<qint64>(bytes);
    return bytes;
}

int reportProgress(void *userdata, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t,
                   curl_off_t) {
    auto *transfer = static_cast<Transfer *>(userdata);
    // Two conventions are translated here: curl gives 0 for an unknown total where Progress
    // expects -1, and curl stops on a nonzero result where Progress stops on false.
    return (*transfer->progress)(downloaded, downloadTotal > 0 ? downloadTotal : -1) ? 0 : 1;
}

// Runs one https transfer into sink; true only for a complete 2xx reply.
bool transferHttps(const Url &url, Sink &sink, const UrlFetch::Progress &progress) {
    // The deleter frees the handle on every return path below.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
    if (!handle)
        return false;
    Transfer transfer;
    transfer.handle = handle.get();
    transfer.sink = &sink;
    const QByteArray address = url.qUrl().toString(QUrl::FullyEncoded).toUtf8();

    c_velmor_transfer_prepare(handle.get(), 1);
    curl_easy_setopt(handle.get(), CURLOPT_URL, address.constData());
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &transfer);
    // Lets curl refuse a reply whose announced length is over the limit before its body is read.
    // Replies without a length are left to MemorySink::take(), and file downloads get no cap.
    if (dynamic_cast<MemorySink *>(&sink))
        curl_easy_setopt(handle.get(), CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(UrlFetch::maxContentBytes));
    if (progress) {
        transfer.progress = &progress;
        curl_easy_setopt(handle.get(), CURLOPT_XFERINFOFUNCTION, reportProgress);
        curl_easy_setopt(handle.get(), CURLOPT_XFERINFODATA, &transfer);
        // curl keeps its progress callback switched off until this option is cleared.
        curl_easy_setopt(handle.get(), CURLOPT_NOPROGRESS, 0L);
    }

    const CURLcode result = curl_easy_perform(handle.get());
    long status = 0;
    curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
    // The status is tested again because a reply without a body may end with CURLE_OK and no
    // refusal from receive().
    if (result != CURLE_OK || !isSuccess(status)) {
        qCDebug(lcVelmor, "fetch of %s failed: status %ld, %s", qPrintable(forLog(url)), status,
                transfer.refusedStatus ? "error reply" : curl_easy_strerror(result));
        return false;
    }
    // curl already fails a reply that ends before its announced length; checked again here
    // because a stored cut-short file would be taken as complete for good.
    curl_off_t announced = -1;
    curl_easy_getinfo(handle.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    // A length of -1 means none was announced and passes. With 1000 announced and 900 received,
    // the transfer fails.
    if (announced >= 0 && announced != transfer.received) {
        qCDebug(lcVelmor, "fetch of %s ended short", qPrintable(forLog(url)));
        return false;
    }
    return true;
}

// Reads a local file into sink in pieces.
bool transferFile(const Url &url, Sink &sink, const UrlFetch::Progress &progress) {
    QFile file(url.toLocalFile());
    // Refuses directories and other things that are not regular files before opening.
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    const qint64 total = file.size();
    qint64 received = 0;
    char buffer[64 * 1024];
    for (;;) {
        const qint64 n = file.read(buffer, sizeof buffer);
        if (n < 0)
            return false;
        // End of file. An empty file gets here at once and counts as a success with no bytes.
        if (n == 0)
            return true;
        if (!sink.take(buffer, n))
            return false;
        received += n;
        // Asked after every piece, the last one included, so a cancel at 100 percent still fails
        // the download.
        if (progress && !progress(received, total))
            return false;
    }
}

bool transferAny(const Url &url, Sink &sink, const UrlFetch::Progress &progress) {
    if (url.isFileUrl())
        return transferFile(url, sink, progress);
    if (url.scheme() == QLatin1String("https"))
        return transferHttps(url, sink, progress);
    qCDebug(lcVelmor, "fetch of %s refused: neither https nor a file", qPrintable(forLog(url)));
    return false;
}

} // namespace

std::optional<QByteArray> UrlFetch::contentsOfUrl(const Url &url) {
    MemorySink sink;
    // No value means failure; an empty resource gives an empty array instead.
    if (!transferAny(url, sink, {}))
        return std::nullopt;
    return std::move(sink.m_bytes);
}

bool UrlFetch::downloadToFile(const Url &url, const QString &path, const Progress &progress,
                              int *fileError) {
    // The steps below are chained so that each runs only if the one before succeeded: nothing is
    // transferred without an open file, and nothing is committed after a partial transfer.
    AtomicFile file(path);
    FileSink sink(file);
    // On failure the temporary file goes with `file`.
    const bool done = file.open() && transferAny(url, sink, progress) && file.commit();
    // Set on success as well, so the caller need not initialise it.
    if (fileError)
        *fileError = done ? 0 : file.error();
    return done;
}

} // namespace velmor
