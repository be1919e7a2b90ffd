/*
 * Takes requests from the HTTP server, applies fault rules to them and hands them to the first
 * route that fits. install sends the methods it registers to dispatch, which asks for a fault
 * decision, may answer by itself, and otherwise calls route and perhaps damages the finished
 * reply. route compares the path with the patterns in the order they were added, checks the token
 * where needed and runs the handler. The server's callbacks hold a pointer to this object, so it
 * has to outlive the server's use of them.
 */
#include "Router.h"

#include "Envelope.h"

#include <cstdio>
#include <memory>

namespace velmor::service {

// Gives 0 for anything that is not an int: at throws for a missing group, stoll throws for text
// without a leading number or too long for long long, and the range check catches the rest, such
// as 3000000000. A caller cannot tell these cases from a real 0.
int Call::intGroup(size_t index) const {
    try {
        long long value = std::stoll(groups.at(index));
        if (value < INT32_MIN || value > INT32_MAX)
            return 0;
        return static_cast<int>(value);
    } catch (...) {
        return 0;
    }
}

// A slash is dropped only if the last character kept is also a slash: "//feed///x" becomes
// "/feed/x". A trailing slash stays, so "/feed/" and "/feed" remain different paths. An empty path
// becomes "/".
std::string Router::normalisePath(const std::string &path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path)
        if (c != '/' || out.empty() || out.back() != '/')
            out += c;
    return out.empty() ? "/" : out;
}

void Router::add(const std::string &method, const std::string &pattern, Access access,
                 RouteHandler handler) {
    // The expression is compiled once, here, and a malformed pattern throws std::regex_error at
    // registration. The position in the list matters, since route stops at the first entry whose
    // path and method both fit.
    m_routes.push_back({method, std::regex(pattern), access, std::move(handler)});
}

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "+" is a space and "%XY" the byte XY; a "%" not followed by two hex digits stays as it is.
std::string decodeFormText(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            // For "%2F" this is 2 * 16 + 15 = 47, the byte of a slash.
            out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            // Skips the two digits, while the loop's own step skips the percent sign. Decoded
            // bytes are not read again, so "%252F" gives the text "%2F".
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

void Router::addFormFields(const std::string &body, httplib::Params &params) {
    size_t start = 0;
    // start may equal the size, as after the last & in "a=1&"; the field is then empty and is
    // skipped. The next step puts start past the size, which ends the loop.
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos)
            end = body.size();
        // The body is split before it is decoded, so an encoded %26 or %3D stays part of a name or
        // value.
        const std::string field = body.substr(start, end - start);
        if (!field.empty()) {
            const size_t equals = field.find('=');
            // Only the first = separates, so "a=b=c" gives a the value "b=c". Without one, equals
            // is npos, the whole field becomes the name and the value is empty. A repeated name
            // adds another entry instead of replacing the first.
            params.emplace(decodeFormText(field.substr(0, equals)),
                           equals == std::string::npos ? std::string()
                                                       : decodeFormText(field.substr(equals + 1)));
        }
        start = end + 1;
    }
}

void Router::install(httplib::Server &server, bool logRequests) {
    auto handler = [this](const httplib::Request &request, httplib::Response &response) {
        dispatch(request, response);
    };
    server.Get(".*", handler);
    // POST bodies are read here rather than by the server, whose form reader refuses any form
    // past 8 KiB (an edit of a few hundred playlist tracks is some tens of kilobytes).
    server.Post(".*", [this](const httplib::Request &request, httplib::Response &response,
                             const httplib::ContentReader &readContent) {
        // The request arrives as const and without its body, so a copy is made to hold the body
        // and its form fields.
        httplib::Request withBody = request;
        bool tooLarge = false;
        readContent([&](const char *data, size_t length) {
            // The size is checked before the chunk is appended, so the copy never holds more than
            // kMaxBodyBytes, 1048576 bytes. Returning false stops the reading, and the 413 below
            // is sent without any fault rule or route being consulted.
            if (withBody.body.size() + length > kMaxBodyBytes) {
                tooLarge = true;
                return false;
            }
            withBody.body.append(data, length);
            return true;
        });
        if (tooLarge) {
            response.status = 413;
            return;
        }
        // This tests for a prefix, so a type followed by "; charset=UTF-8" passes too. The fields
        // join those of the query string, and Call::param finds both in the same way.
        if (withBody.get_header_value("Content-Type")
                .rfind("application/x-www-form-urlencoded", 0) == 0)
            addFormFields(withBody.body, withBody.params);
        dispatch(withBody, response);
    });
    server.Put(".*", handler);
    server.Delete(".*", handler);
    // A POST without Content-Length (the client's playlist removal sends one) would otherwise
    // make the server read a body until the connection closes, which the client never does
    // first. Such a request has no body: it is answered here, before the server tries to read.
    server.set_pre_routing_handler(
        [this](const httplib::Request &request, httplib::Response &response) {
            bool expectsBody =
                request.method == "POST" || request.method == "PUT" || request.method == "DELETE";
            if (!expectsBody || request.has_header("Content-Length") ||
                request.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos)
                return httplib::Server::HandlerResponse::Unhandled;
            dispatch(request, response);
            return httplib::Server::HandlerResponse::Handled;
        });
    if (logRequests) {
        server.set_logger([](const httplib::Request &request, const httplib::Response &response) {
            std::fprintf(stderr, "velmor-service: %s %s -> %d\n", request.method.c_str(),
                         request.target.c_str(), response.status);
        });
    }
}

void Router::dispatch(const httplib::Request &request, httplib::Response &response) {
    const std::string path = normalisePath(request.path);
    // The control and read-back paths are never faulted, so a test can always switch faults off.
    Faults::Decision decision;
    // Rules see the normalised path, the same text that the routes are matched against.
    if (path.rfind("/debug/", 0) != 0)
        decision = m_faults.decide(path);
    if (decision.delayMs > 0 && !m_faults.wait(decision.delayMs)) {
        response.status = 503;
        return;
    }
    // The three kinds answered in this switch return before route is called, so the handler does
    // not run and changes nothing.
    if (decision.failure) {
        const FaultRule &rule = *decision.failure;
        switch (rule.kind) {
        case FaultKind::Error:
            replyError(response, 400, rule.errorName, rule.errorMessage);
            return;
        case FaultKind::Http500:
            response.status = 500;
            response.set_content("<html><body><h1>500 Internal Server Error</h1></body></html>",
                                 "text/html");
            return;
        case FaultKind::Malformed:
            response.status = 200;
            // The JSON breaks off inside an object while the status reports success, so the
            // failure shows up only when the client parses the body.
            response.set_content("{\"result\": {\"generatedPlaylists\": [{\"data\": ",
                                 "application/json");
            return;
        default:
            break; // truncate and stall shape the normal reply below
        }
    }

    // For truncate and stall the handler runs in full: its effects stand even though the client
    // receives a broken reply.
    route(path, request, response);

    if (!decision.failure)
        return;
    const FaultRule rule = *decision.failure;
    // The provider is called after this function has returned, so the lambda shares ownership of
    // the body. Clearing the source below leaves no doubt about the state of the moved-from
    // string.
    auto body = std::make_shared<std::string>(std::move(response.body));
    response.body.clear();
    std::string type = response.get_header_value("Content-Type");
    if (type.empty())
        type = "application/octet-stream";
    // The headers announce the whole body; returning false from the provider closes the
    // connection short of it.
    if (rule.kind == FaultKind::Truncate) {
        // A body of 1001 bytes is announced as 1001, but only the first 500 are sent. A body of
        // one byte sends nothing at all.
        response.set_content_provider(body->size(), type,
                                      [body](size_t offset, size_t, httplib::DataSink &sink) {
                                          if (offset == 0 && body->size() > 1)
                                              sink.write(body->data(), body->size() / 2);
                                          return false;
                                      });
    } else if (rule.kind == FaultKind::Stall) {
        // A stall of an empty body would be invisible; it announces at least one byte.
        size_t length = std::max<size_t>(body->size(), 1);
        response.set_content_provider(
            length, type, [this, seconds = rule.stallSeconds](size_t, size_t, httplib::DataSink &) {
                m_faults.wait(seconds * 1000);
                return false;
            });
    }
}

void Router::route(const std::string &path, const httplib::Request &request,
                   httplib::Response &response) {
    bool pathKnown = false;
    for (const Route &route : m_routes) {
        std::smatch match;
        // The pattern has to cover the whole path, so "/feed" does not match "/feed/x".
        if (!std::regex_match(path, match, route.pattern))
            continue;
        // Remembers that some route has this path, which makes the final answer 405 instead of
        // 404. The search goes on, as a later entry may serve the same path with another method.
        pathKnown = true;
        if (route.method != request.method)
            continue;
        // Call keeps a reference to the request, so a handler must not store it beyond its own
        // run.
        Call call{request, path, {}, 0};
        // A group that took no part in the match is added as an empty text, which keeps the later
        // indexes in step with the pattern.
        for (const auto &group : match)
            call.groups.push_back(group.str());
        if (route.access == Access::Token) {
            const std::string authorization = request.get_header_value("Authorization");
            const std::string scheme = "OAuth ";
            // The scheme is compared with its case and its trailing space, and a header with
            // nothing after it is refused before the token check is called.
            if (authorization.rfind(scheme, 0) != 0 || authorization.size() == scheme.size()) {
                replyError(response, 401, "unauthorized", "the request carries no OAuth token");
                return;
            }
            std::optional<int> uid = m_tokenCheck(authorization.substr(scheme.size()));
            if (!uid) {
                replyError(response, 401, "session-expired",
                           "the OAuth token is not valid or has expired");
                return;
            }
            call.uid = *uid;
        }
        // An exception from a handler becomes a JSON error reply carrying its message. Only types
        // derived from std::exception are caught here.
        try {
            route.handler(call, response);
        } catch (const std::exception &error) {
            replyError(response, 500, "internal-error", error.what());
        }
        return;
    }
    if (pathKnown)
        replyError(response, 405, "method-not-allowed",
                   request.method + " is not served on " + path);
    else
        replyError(response, 404, "not-found", "no such path: " + path);
}

} // namespace velmor::service
