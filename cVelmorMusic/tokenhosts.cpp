// The access token opens the listener's account, so it goes only to the service: the API host,
// the hosts of its domain and the hosts the settings add. The API names the hosts of later
// requests (the download information's documents); a reply that names any other host gets its
// request, but not the token.
#include "tokenhosts.h"

#include "cVelmorSettings.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <cctype>
#include <string>

namespace {

std::string normalised(std::string host) {
    for (char &c : host)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!host.empty() && host.back() == '.')
        host.pop_back(); // "host." is the same host as "host"
    return host;
}

// The host as curl reads the address, which is the host curl then connects to. Empty when the
// address cannot be read.
std::string hostOf(const char *address) {
    if (!address)
        return {};
    CURLU *url = curl_url();
    if (!url)
        return {};
    std::string host;
    char *part = nullptr;
    if (curl_url_set(url, CURLUPART_URL, address, 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_HOST, &part, 0) == CURLUE_OK && part)
        host = part;
    curl_free(part);
    curl_url_cleanup(url);
    return normalised(host);
}

bool isIpAddress(const std::string &host) {
    in_addr ipv4;
    return host.front() == '[' || inet_pton(AF_INET, host.c_str(), &ipv4) == 1;
}

bool endsWithLabels(const std::string &host, const std::string &domain) {
    return host.size() > domain.size() &&
           host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.';
}

// The domain and every host below it.
bool isWithin(const std::string &host, const std::string &domain) {
    return host == domain || endsWithLabels(host, domain);
}

// The last two labels of a host name; a name of one or two labels is its own domain.
std::string domainOf(const std::string &host) {
    size_t last = host.rfind('.');
    if (last == std::string::npos || last == 0)
        return host;
    size_t previous = host.rfind('.', last - 1);
    return previous == std::string::npos ? host : host.substr(previous + 1);
}

bool isNamedBySettings(const std::string &host) {
    const std::string list = c_velmor_get_setting(C_VELMOR_TOKEN_HOSTS);
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        std::string entry = list.substr(start, end - start);
        size_t first = entry.find_first_not_of(" \t"), last = entry.find_last_not_of(" \t");
        if (first != std::string::npos) {
            entry = normalised(entry.substr(first, last - first + 1));
            if (!entry.empty() &&
                (entry.front() == '.' ? isWithin(host, entry.substr(1)) : host == entry))
                return true;
        }
        start = end + 1;
    }
    return false;
}

} // namespace

bool cvm_may_receive_token(const char *address) {
    const std::string host = hostOf(address);
    if (host.empty())
        return false;
    const std::string apiHost = hostOf(c_velmor_get_setting(C_VELMOR_API_BASE));
    if (host == apiHost)
        return true;
    if (!apiHost.empty() && !isIpAddress(apiHost) && !isIpAddress(host) &&
        isWithin(host, domainOf(apiHost)))
        return true;
    return isNamedBySettings(host);
}
