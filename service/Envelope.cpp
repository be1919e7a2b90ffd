#include "Envelope.h"

#include <atomic>

namespace velmor::service {

namespace {

// Atomic because httplib runs handlers on several threads; the pre-increment in envelope() gives
// each reply its own number, starting at vs-1.
std::atomic<unsigned long long> g_requestNumber{0};

Json envelope() {
    Json document = jsonObject();
    Json info = jsonObject();
    putString(info.get(), "hostname", "velmor-service");
    putString(info.get(), "req-id", "vs-" + std::to_string(++g_requestNumber));
    put(document.get(), "invocationInfo", std::move(info));
    return document;
}

} // namespace

void replyResult(httplib::Response &response, Json result) {
    Json document = envelope();
    put(document.get(), "result", std::move(result));
    response.status = 200;
    response.set_content(printJson(document.get()), "application/json; charset=utf-8");
}

void replyPrintedResult(httplib::Response &response, const std::string &printedResult) {
    // The envelope printed on its own ends in its closing brace; the result goes before it.
    std::string text = printJson(envelope().get());
    text.pop_back();
    text.reserve(text.size() + printedResult.size() + 12);
    text += ",\"result\":";
    text += printedResult;
    text += '}';
    response.status = 200;
    // Moved in rather than copied by set_content: the text can be a hundred megabytes.
    response.body = std::move(text);
    response.set_header("Content-Type", "application/json; charset=utf-8");
}

void replyError(httplib::Response &response, int status, const std::string &name,
                const std::string &message) {
    Json document = envelope();
    Json error = jsonObject();
    putString(error.get(), "name", name);
    putString(error.get(), "message", message);
    put(document.get(), "error", std::move(error));
    response.status = status;
    response.set_content(printJson(document.get()), "application/json; charset=utf-8");
}

} // namespace velmor::service
