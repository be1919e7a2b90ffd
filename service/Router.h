// Routes every request of the one server: normalises the path (the client's feed address
// carries a double slash), applies the fault rules, checks the OAuth token where a route needs
// one, and calls the route's handler on the server's worker thread.
#pragma once

#include "Faults.h"

#include <httplib.h>

#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace velmor::service {

enum class Access { Open, Token };

struct Call {
    const httplib::Request &request;
    std::string path;                // normalised
    std::vector<std::string> groups; // the route pattern's captures; groups[0] is the whole path
    int uid = 0;                     // the token's listener, for Access::Token routes

    std::string param(const std::string &name) const { return request.get_param_value(name); }
    bool hasParam(const std::string &name) const { return request.has_param(name); }
    int intGroup(size_t index) const;
};

using RouteHandler = std::function<void(const Call &, httplib::Response &)>;
// The listener a token belongs to, or none for a token the service did not issue.
using TokenCheck = std::function<std::optional<int>(const std::string &token)>;

class Router {
  public:
    static constexpr size_t kMaxBodyBytes = 1 << 20;
    // Adds the fields of an x-www-form-urlencoded body.
    static void addFormFields(const std::string &body, httplib::Params &params);

    Router(Faults &faults, TokenCheck tokenCheck)
        : m_faults(faults), m_tokenCheck(std::move(tokenCheck)) {}

    // pattern: an ECMAScript regular expression matched against the whole normalised path.
    void add(const std::string &method, const std::string &pattern, Access access,
             RouteHandler handler);
    void install(httplib::Server &server, bool logRequests);

    // Collapses runs of "/" into one.
    static std::string normalisePath(const std::string &path);

  private:
    struct Route {
        std::string method;
        std::regex pattern;
        Access access;
        RouteHandler handler;
    };

    void dispatch(const httplib::Request &request, httplib::Response &response);
    void route(const std::string &path, const httplib::Request &request,
               httplib::Response &response);

    Faults &m_faults;
    TokenCheck m_tokenCheck;
    std::vector<Route> m_routes; // fixed before the server starts; read-only afterwards
};

} // namespace velmor::service
