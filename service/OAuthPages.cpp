/*
 * Serves two ways to sign in and the exchange that ends both. In a browser, authorizePage leads to
 * authorizeLogin, which issues a ticket, and authorizeConsent, which shows a token or a short
 * code. For a device, deviceCode starts an entry that deviceLogin finds by its user code and
 * deviceConsent confirms or denies, while the device polls token(). token() trades codes,
 * confirmed devices and refresh tokens for access tokens through replyToken. Tickets, codes,
 * devices and refresh tokens live in maps in memory, guarded by m_mutex, and each entry has an
 * expiry time.
 */
#include "OAuthPages.h"
#include "Clock.h"

#include "Json.h"
#include "Secrets.h"
#include "Text.h"

#include <chrono>

namespace velmor::service {

namespace {

// Pending sign-ins are few; the bound only keeps a misbehaving poller from growing the maps.
constexpr size_t kMaxPending = 10000;

// title is escaped here, but body goes in as markup, so callers must escape whatever text they put
// into it.
void page(httplib::Response &response, int status, const std::string &title,
          const std::string &body) {
    response.status = status;
    response.set_content(
        "<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\"><title>" +
            escapeHtml(title) + "</title></head>\n<body>\n<h1>" + escapeHtml(title) + "</h1>\n" +
            body + "\n</body></html>\n",
        "text/html; charset=utf-8");
}

std::string hidden(const std::string &name, const std::string &value) {
    return "<input type=\"hidden\" name=\"" + name + "\" value=\"" + escapeHtml(value) + "\">";
}

// Only problem is escaped; action, hiddenFields and extraField are inserted as they come, so
// callers pass fixed text or markup built with hidden() or escapeHtml.
std::string loginForm(const std::string &action, const std::string &hiddenFields,
                      const std::string &problem, const std::string &extraField = {}) {
    std::string html;
    if (!problem.empty())
        html += "<p class=\"error\">" + escapeHtml(problem) + "</p>\n";
    html += "<form method=\"post\" action=\"" + action + "\">\n" + hiddenFields + extraField +
            "<label>Логин <input name=\"login\" autocomplete=\"username\"></label>\n"
            "<label>Пароль <input name=\"password\" type=\"password\" "
            "autocomplete=\"current-password\"></label>\n"
            "<button type=\"submit\">Войти</button>\n</form>";
    return html;
}

// Both buttons send the field decision from one form. The ticket ties the answer to the login
// before it, so the form need not carry the login or the client id.
std::string consentForm(const std::string &action, const std::string &ticket,
                        const std::string &question) {
    return "<p>" + escapeHtml(question) + "</p>\n<form method=\"post\" action=\"" + action +
           "\">\n" + hidden("ticket", ticket) +
           "<button type=\"submit\" name=\"decision\" value=\"allow\">Разрешить</button>\n"
           "<button type=\"submit\" name=\"decision\" value=\"deny\">Отказать</button>\n</form>";
}

void jsonReply(httplib::Response &response, int status, Json document) {
    response.status = status;
    response.set_content(printJson(document.get()), "application/json; charset=utf-8");
}

// Writes error as a string at the top level, where OAuth clients look for it, and so does without
// the envelope that replyError builds.
void oauthError(httplib::Response &response, int status, const std::string &error,
                const std::string &description) {
    Json document = jsonObject();
    putString(document.get(), "error", error);
    putString(document.get(), "error_description", description);
    jsonReply(response, status, std::move(document));
}

// User codes are typed by hand: no 0/O or 1/I to mix up.
std::string makeUserCode() {
    static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    // Each of the eight characters takes two hex digits, so sixteen are needed. A byte has 256
    // values and the alphabet 32 characters, so the remainder favours none: "1f" is 31 and gives
    // 9, "20" is 32 and wraps round to A.
    std::string random = randomHex(8);
    std::string code;
    for (size_t i = 0; i < 8; ++i)
        code += kAlphabet[std::stoi(random.substr(i * 2, 2), nullptr, 16) % 32];
    return code;
}

} // namespace

// The caller must hold m_mutex. Handlers purge before they look an entry up, so an expired one is
// simply not found and needs no check of its own. An entry is gone in the very second it expires:
// with expires at 100 it is dropped when now is 100.
void OAuthPages::purgeExpiredLocked(long long now) {
    std::erase_if(m_tickets, [now](const auto &entry) { return entry.second.expires <= now; });
    std::erase_if(m_codes, [now](const auto &entry) { return entry.second.expires <= now; });
    std::erase_if(m_devices, [now](const auto &entry) { return entry.second.expires <= now; });
    std::erase_if(m_refreshTokens,
                  [now](const auto &entry) { return entry.second.expires <= now; });
}

void OAuthPages::authorizePage(const Call &call, httplib::Response &response) const {
    const std::string clientId = call.param("client_id"),
                      responseType = call.param("response_type");
    if (!m_accounts.knownClient(clientId))
        return page(response, 400, "Неизвестное приложение",
                    "<p>Приложение с таким client_id не зарегистрировано.</p>");
    if (responseType != "token" && responseType != "code")
        return page(response, 400, "Неверный запрос",
                    "<p>response_type бывает token или code.</p>");
    // Nothing is stored yet: the client id and response type travel in hidden fields to
    // authorizeLogin.
    page(response, 200, "Вход в Velmor",
         loginForm("/authorize/login",
                   hidden("client_id", clientId) + hidden("response_type", responseType), {}));
}

void OAuthPages::authorizeLogin(const Call &call, httplib::Response &response) {
    const std::string clientId = call.param("client_id"),
                      responseType = call.param("response_type");
    // The hidden fields come back from the browser, so they are checked again instead of relying
    // on authorizePage.
    if (!m_accounts.knownClient(clientId) || (responseType != "token" && responseType != "code"))
        return page(response, 400, "Неверный запрос", "<p>Начните вход заново.</p>");
    if (!m_accounts.checkListener(call.param("login"), call.param("password")))
        return page(response, 401, "Вход в Velmor",
                    loginForm("/authorize/login",
                              hidden("client_id", clientId) + hidden("response_type", responseType),
                              "Неверный логин или пароль"));
    const long long now = nowUnix();
    std::string ticket = randomHex(16);
    {
        std::lock_guard lock(m_mutex);
        purgeExpiredLocked(now);
        if (m_tickets.size() >= kMaxPending)
            return page(response, 503, "Слишком много входов", "<p>Попробуйте позже.</p>");
        // The ticket stands for a login that succeeded. Its device code stays empty, which marks
        // it as belonging to the browser flow and makes deviceConsent refuse it.
        m_tickets[ticket] = {clientId, responseType, {}, now + m_timings.codeLifetimeSeconds};
    }
    page(response, 200, "Доступ к аккаунту",
         consentForm("/authorize/consent", ticket,
                     "Приложение просит доступ к вашей музыке и плейлистам."));
}

void OAuthPages::authorizeConsent(const Call &call, httplib::Response &response) {
    Ticket ticket;
    {
        std::lock_guard lock(m_mutex);
        purgeExpiredLocked(nowUnix());
        auto found = m_tickets.find(call.param("ticket"));
        // A ticket with a device code belongs to deviceConsent; it is refused here without being
        // erased.
        if (found == m_tickets.end() || !found->second.deviceCode.empty())
            return page(response, 400, "Сеанс входа истёк", "<p>Начните вход заново.</p>");
        // Copied out before the erase, since the rest of the method runs without the lock.
        ticket = found->second;
        m_tickets.erase(found); // one answer per ticket
    }
    if (call.param("decision") != "allow")
        return page(response, 200, "Доступ не предоставлен",
                    "<p>Приложение не получило доступа.</p>");
    if (ticket.responseType == "token") {
        std::string token = m_accounts.issueToken();
        // The client reads the token out of this text; the entity keeps it one text run.
        return page(response, 200, "Готово",
                    "<p id=\"token\">access_token=" + token +
                        "&amp;token_type=bearer&amp;expires_in=" +
                        std::to_string(m_accounts.tokenLifetimeSeconds()) + "</p>");
    }
    std::string code = randomDigits(7);
    {
        std::lock_guard lock(m_mutex);
        // The code's lifetime is counted from the consent, not from the login. The client id is
        // kept with it.
        m_codes[code] = {ticket.clientId, nowUnix() + m_timings.codeLifetimeSeconds};
    }
    // %3F and %3D are an encoded ? and =, so "verification_code?code=1234567" travels as the
    // single value of next, and client_id stays a parameter beside it.
    page(response, 200, "Код подтверждения",
         "<p>Введите этот код в приложении:</p>\n<div class=\"verification-code-code\">" + code +
             "</div>\n<p><a href=\"https://" + m_host +
             "/authorize/done?next=verification_code%3Fcode%3D" + code +
             "&amp;client_id=" + escapeHtml(ticket.clientId) + "\">Готово</a></p>");
}

void OAuthPages::deviceCode(const Call &call, httplib::Response &response) {
    const std::string clientId = call.param("client_id");
    if (!m_accounts.knownClient(clientId))
        return oauthError(response, 400, "invalid_client", "Client not found");
    const long long now = nowUnix();
    // Two codes for two readers: the device keeps device_code and polls token() with it, while
    // user_code is for the listener to type at /device. The map is keyed by the device code, so
    // deviceLogin has to search for the user code.
    std::string device = randomHex(16), user = makeUserCode();
    {
        std::lock_guard lock(m_mutex);
        purgeExpiredLocked(now);
        if (m_devices.size() >= kMaxPending)
            return oauthError(response, 503, "temporarily_unavailable", "Too many pending devices");
        std::string name = call.param("device_name");
        // The name is stored as sent; consentForm escapes it when the question is shown.
        m_devices[device] = {user, clientId, name.empty() ? "устройство" : name,
                             now + m_timings.deviceLifetimeSeconds, DeviceState::Pending};
    }
    Json document = jsonObject();
    putString(document.get(), "device_code", device);
    putString(document.get(), "user_code", user);
    putString(document.get(), "verification_url", "https://" + m_host + "/device");
    putNumber(document.get(), "interval", m_timings.deviceIntervalSeconds);
    putNumber(document.get(), "expires_in", m_timings.deviceLifetimeSeconds);
    jsonReply(response, 200, std::move(document));
}

void OAuthPages::devicePage(const Call &, httplib::Response &response) const {
    page(response, 200, "Подключение устройства",
         loginForm("/device", {}, {},
                   "<label>Код с экрана устройства <input name=\"user_code\"></label>\n"));
}

void OAuthPages::deviceLogin(const Call &call, httplib::Response &response) {
    // When the login or the code is refused, the form comes back with the typed code filled in.
    const std::string codeField =
        "<label>Код с экрана устройства <input name=\"user_code\" value=\"" +
        escapeHtml(call.param("user_code")) + "\"></label>\n";
    if (!m_accounts.checkListener(call.param("login"), call.param("password")))
        return page(response, 401, "Подключение устройства",
                    loginForm("/device", {}, "Неверный логин или пароль", codeField));
    // Brings the typed code to the form makeUserCode gives: "abcd-2345" becomes "ABCD2345".
    std::string userCode;
    for (char c : call.param("user_code"))
        if (c != '-' && c != ' ')
            userCode += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const long long now = nowUnix();
    // Held to the end of the method, because the loop works on a reference into m_devices, whose
    // entry another request could erase.
    std::lock_guard lock(m_mutex);
    purgeExpiredLocked(now);
    for (auto &[deviceCode, device] : m_devices) {
        // Devices already confirmed or denied are passed over, so a user code that has been
        // answered opens no new consent form.
        if (device.userCode != userCode || device.state != DeviceState::Pending)
            continue;
        if (m_tickets.size() >= kMaxPending)
            return page(response, 503, "Подключение устройства",
                        "<p>Слишком много входов сразу.</p>");
        std::string ticket = randomHex(16);
        // The device code leads deviceConsent back to this entry, which stays Pending until the
        // listener answers. No response type is needed, since the token goes to the device and not
        // to this page.
        m_tickets[ticket] = {device.clientId, {}, deviceCode, now + m_timings.codeLifetimeSeconds};
        return page(
            response, 200, "Подключение устройства",
            consentForm("/device/confirm", ticket,
                        "Разрешить устройству «" + device.deviceName + "» доступ к вашей музыке?"));
    }
    page(response, 400, "Подключение устройства",
         loginForm("/device", {}, "Код не найден или устарел", codeField));
}

void OAuthPages::deviceConsent(const Call &call, httplib::Response &response) {
    std::lock_guard lock(m_mutex);
    purgeExpiredLocked(nowUnix());
    auto found = m_tickets.find(call.param("ticket"));
    if (found == m_tickets.end() || found->second.deviceCode.empty())
        return page(response, 400, "Сеанс входа истёк", "<p>Начните заново.</p>");
    // The device is looked up before the ticket is erased, because the ticket holds the key. The
    // two expire separately, so the device may be gone while its ticket still stands.
    auto device = m_devices.find(found->second.deviceCode);
    m_tickets.erase(found);
    if (device == m_devices.end())
        return page(response, 400, "Код устарел", "<p>Запросите новый код на устройстве.</p>");
    bool allowed = call.param("decision") == "allow";
    // Only the state changes here; the device learns the answer the next time it calls token().
    device->second.state = allowed ? DeviceState::Confirmed : DeviceState::Denied;
    page(response, 200, allowed ? "Устройство подключено" : "Доступ не предоставлен",
         allowed ? "<p>Можно вернуться к устройству.</p>"
                 : "<p>Устройство не получило доступа.</p>");
}

// Callers must have released m_mutex, since it is locked here. A refresh token lasts 30 times
// 86400, or 2592000 seconds. token() erases the one presented before it calls this, so a refresh
// replaces the old token with a new one.
void OAuthPages::replyToken(httplib::Response &response) {
    std::string refresh = "vr1." + randomHex(24);
    {
        std::lock_guard lock(m_mutex);
        if (m_refreshTokens.size() < kMaxPending)
            m_refreshTokens[refresh] = {m_accounts.credentials().clientId,
                                        nowUnix() + 30LL * 86400};
    }
    Json document = jsonObject();
    putString(document.get(), "token_type", "bearer");
    putString(document.get(), "access_token", m_accounts.issueToken());
    putNumber(document.get(), "expires_in", m_accounts.tokenLifetimeSeconds());
    putString(document.get(), "refresh_token", refresh);
    putNumber(document.get(), "uid", m_accounts.listenerUid());
    jsonReply(response, 200, std::move(document));
}

void OAuthPages::token(const Call &call, httplib::Response &response) {
    if (!m_accounts.checkClient(call.param("client_id"), call.param("client_secret")))
        return oauthError(response, 401, "invalid_client", "Wrong client credentials");
    const std::string grant = call.param("grant_type"), code = call.param("code");
    const long long now = nowUnix();
    // A unique_lock, because the successful branches must let go of m_mutex before replyToken
    // locks it again.
    std::unique_lock lock(m_mutex);
    purgeExpiredLocked(now);
    if (grant == "authorization_code") {
        auto found = m_codes.find(code);
        if (found == m_codes.end())
            return oauthError(response, 400, "invalid_grant", "Code has expired or is unknown");
        // Erased under the same lock as the lookup, so when two requests bring one code, only the
        // first gets a token.
        m_codes.erase(found);
        lock.unlock();
        return replyToken(response);
    }
    if (grant == "device_code") {
        auto found = m_devices.find(code);
        if (found == m_devices.end())
            return oauthError(response, 400, "expired_token",
                              "Device code has expired or is unknown");
        switch (found->second.state) {
        case DeviceState::Pending:
            // The entry is left in place, so the device can go on polling until it is answered or
            // expires.
            return oauthError(response, 400, "authorization_pending",
                              "User has not yet authorized your application");
        case DeviceState::Denied:
            // The refusal is told once; a further poll finds no entry and gets expired_token.
            m_devices.erase(found);
            return oauthError(response, 400, "access_denied", "User refused access");
        case DeviceState::Confirmed:
            m_devices.erase(found); // a device code buys one token
            lock.unlock();
            return replyToken(response);
        }
    }
    if (grant == "refresh_token") {
        auto found = m_refreshTokens.find(call.param("refresh_token"));
        if (found == m_refreshTokens.end())
            return oauthError(response, 400, "invalid_grant",
                              "Refresh token has expired or is unknown");
        m_refreshTokens.erase(found);
        lock.unlock();
        return replyToken(response);
    }
    oauthError(response, 400, "unsupported_grant_type",
               "grant_type is authorization_code, device_code or refresh_token");
}

void OAuthPages::addRoutes(Router &router) {
    // member is auto because the handlers differ in type: authorizePage and devicePage are const,
    // the others are not. The registered lambda keeps this, so the object must outlive the router.
    auto add = [&](const char *method, const char *path, auto member) {
        router.add(method, path, Access::Open,
                   [this, member](const Call &call, httplib::Response &response) {
                       (this->*member)(call, response);
                   });
    };
    add("GET", "/authorize", &OAuthPages::authorizePage);
    add("POST", "/authorize/login", &OAuthPages::authorizeLogin);
    add("POST", "/authorize/consent", &OAuthPages::authorizeConsent);
    add("POST", "/device/code", &OAuthPages::deviceCode);
    add("GET", "/device", &OAuthPages::devicePage);
    add("POST", "/device", &OAuthPages::deviceLogin);
    add("POST", "/device/confirm", &OAuthPages::deviceConsent);
    add("POST", "/token", &OAuthPages::token);
    router.add("GET", "/authorize/done", Access::Open,
               [](const Call &, httplib::Response &response) {
                   page(response, 200, "Готово", "<p>Вернитесь в приложение.</p>");
               });
}

} // namespace velmor::service
