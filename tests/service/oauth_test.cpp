// The OAuth server end to end with plain form posts: the authorize pages for both response
// types, the device-code flow through its states, and the token endpoint's refusals.
#include "ServiceProcess.h"
#include <gtest/gtest.h>

using velmor::test::at;
using velmor::test::between;
using velmor::test::escapeForm;
using velmor::test::HttpReply;
using velmor::test::JsonDoc;
using velmor::test::numberAt;
using velmor::test::parseJson;
using velmor::test::Service;
using velmor::test::textAt;

namespace {

// Walks through the OAuth server's flows with HTTP forms, reading tickets, codes and tokens out of
// the replies as a browser or device would. In the browser flows a login post yields a ticket, a
// consent post turns the ticket into a token or a confirmation code, and the code is exchanged at
// the token endpoint. In the device flow the client polls that endpoint while the user confirms on
// another page. One service serves the whole suite and is not reset between tests, so each test
// obtains its own tickets and codes.
class OAuth : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The interval of 1 is what the device flow test expects to find in the device code reply.
        s_service = new Service({"--short-clips", "--tracks", "50", "--device-interval", "1"});
    }
    static void TearDownTestSuite() { delete s_service; }

    static Service &service() { return *s_service; }
    static std::string oauth() { return s_service->oauthBase(); }
    static std::string clientId() { return s_service->setting("VELMOR_CLIENT_ID"); }
    // Starts without an ampersand, so callers put one in front; clientFields below starts with its
    // own and is appended directly. The values are escaped because they are free text.
    static std::string credentials() {
        return "login=" + escapeForm(s_service->setting("VELMOR_DEMO_LOGIN")) +
               "&password=" + escapeForm(s_service->setting("VELMOR_DEMO_PASSWORD"));
    }
    static std::string clientFields() {
        return "&client_id=" + clientId() +
               "&client_secret=" + s_service->setting("VELMOR_CLIENT_SECRET");
    }
    // Asks the music API and not the OAuth server, so a token counts as working only if the
    // service it was issued for accepts it.
    static bool tokenWorks(const std::string &token) {
        return service().api("GET", "account/status", token).status == 200;
    }
    // Signs in and answers the consent page; returns the final page.
    static HttpReply authorize(const std::string &responseType, const std::string &decision) {
        // No session is kept on the client side: the ticket found in this reply is all that links
        // the consent post to the login.
        HttpReply login = service().postForm(oauth() + "/authorize/login",
                                             "response_type=" + responseType +
                                                 "&client_id=" + clientId() + "&" + credentials());
        // EXPECT is used because the ASSERT macros return without a value and so cannot be used in
        // a function that returns a reply.
        EXPECT_EQ(login.status, 200) << login.body;
        std::string ticket = between(login.body, "name=\"ticket\" value=\"", '"');
        EXPECT_FALSE(ticket.empty()) << login.body;
        return service().postForm(oauth() + "/authorize/consent",
                                  "ticket=" + ticket + "&decision=" + decision);
    }

    static Service *s_service;
};

Service *OAuth::s_service = nullptr;

TEST_F(OAuth, AuthorizePageShowsASignInFormForAKnownClient) {
    HttpReply page =
        service().get(oauth() + "/authorize?response_type=token&client_id=" + clientId());
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.contentType.find("text/html"), std::string::npos);
    // The action is the same path that authorize() posts to, so the helper follows the route a
    // browser would take from this form.
    EXPECT_NE(page.body.find("<form method=\"post\" action=\"/authorize/login\""),
              std::string::npos);
    EXPECT_NE(page.body.find("name=\"password\""), std::string::npos);
    EXPECT_EQ(page.body.find("access_token="), std::string::npos);

    // An unknown client, no client, and a known client with an unsupported response type. The
    // vector type is spelled out because the list mixes literals with a std::string.
    for (const std::string &query : std::vector<std::string>{
             "response_type=token&client_id=00000000000000000000000000000000",
             "response_type=token", "response_type=password&client_id=" + clientId()}) {
        HttpReply refused = service().get(oauth() + "/authorize?" + query);
        EXPECT_EQ(refused.status, 400) << query;
        // A refused request must not offer a place to type a password.
        EXPECT_EQ(refused.body.find("<form"), std::string::npos) << query;
    }
}

TEST_F(OAuth, ImplicitGrantEndsOnAPageWhoseTextHoldsAWorkingToken) {
    HttpReply final = authorize("token", "allow");
    ASSERT_EQ(final.status, 200);
    // The page text (entities decoded, as a web view's DOM holds it) carries the three fields.
    std::string text = final.body;
    // Each replacement shortens the text by four characters, so the loop ends. It is needed for
    // the check of the joined fields below, since the page writes their separators as &amp;.
    for (size_t at; (at = text.find("&amp;")) != std::string::npos;)
        text.replace(at, 5, "&");
    std::string token = between(text, "access_token=", '&');
    ASSERT_FALSE(token.empty()) << final.body;
    EXPECT_NE(text.find("access_token=" + token + "&token_type=bearer&expires_in="),
              std::string::npos)
        << text;
    // atol gives 0 for missing or non-numeric text, so this one comparison also catches an absent
    // lifetime.
    EXPECT_GT(std::atol(between(text, "expires_in=", '<').c_str()), 0);
    EXPECT_TRUE(tokenWorks(token));
}

TEST_F(OAuth, WrongPasswordShowsTheFormAgainWithoutATicket) {
    // A wrong password, an unknown login with the right password, and both fields empty must all
    // look alike: status 401 and the form again.
    for (const std::string &fields :
         {"login=" + escapeForm(service().setting("VELMOR_DEMO_LOGIN")) + "&password=wrong",
          std::string("login=nobody&password=") +
              escapeForm(service().setting("VELMOR_DEMO_PASSWORD")),
          std::string("login=&password=")}) {
        HttpReply page =
            service().postForm(oauth() + "/authorize/login",
                               "response_type=token&client_id=" + clientId() + "&" + fields);
        EXPECT_EQ(page.status, 401) << fields;
        EXPECT_NE(page.body.find("name=\"password\""), std::string::npos);
        // The word must be absent altogether, because a ticket is what the consent step accepts as
        // proof of a login.
        EXPECT_EQ(page.body.find("ticket"), std::string::npos);
    }
}

TEST_F(OAuth, RefusedConsentGivesNoTokenAndATicketServesOnce) {
    HttpReply denied = authorize("token", "deny");
    // Refusing is a normal outcome for the user, so the page has status 200 and merely lacks a
    // token.
    EXPECT_EQ(denied.status, 200);
    EXPECT_EQ(denied.body.find("access_token="), std::string::npos);

    HttpReply login =
        service().postForm(oauth() + "/authorize/login",
                           "response_type=token&client_id=" + clientId() + "&" + credentials());
    std::string ticket = between(login.body, "name=\"ticket\" value=\"", '"');
    // The first use has to succeed; otherwise the refusal that follows would not show that the
    // ticket was spent.
    EXPECT_NE(service()
                  .postForm(oauth() + "/authorize/consent", "ticket=" + ticket + "&decision=allow")
                  .body.find("access_token="),
              std::string::npos);
    HttpReply again =
        service().postForm(oauth() + "/authorize/consent", "ticket=" + ticket + "&decision=allow");
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(again.body.find("access_token="), std::string::npos);
}

TEST_F(OAuth, ConfirmationCodeIsShownInBothMarkersAndExchangedOnce) {
    HttpReply page = authorize("code", "allow");
    ASSERT_EQ(page.status, 200);
    // The marker is percent-encoded because it sits inside another address: %3F is a question mark
    // and %3D an equals sign. The code runs up to the next ampersand.
    std::string fromLink = between(page.body, "verification_code%3Fcode%3D", '&');
    std::string fromMarkup = between(page.body, "class=\"verification-code-code\">", '<');
    ASSERT_FALSE(fromLink.empty()) << page.body;
    EXPECT_EQ(fromLink, fromMarkup);

    // Kept in a variable so that the second exchange repeats the first exactly, leaving reuse as
    // the only reason for its refusal.
    const std::string body = "grant_type=authorization_code&code=" + fromLink + clientFields() +
                             "&device_id=d1&device_name=test";
    HttpReply token = service().postForm(oauth() + "/token", body);
    EXPECT_EQ(token.status, 200) << token.body;
    JsonDoc document = parseJson(token.body);
    EXPECT_TRUE(tokenWorks(textAt(document.get(), "access_token")));
    EXPECT_GT(numberAt(document.get(), "expires_in"), 0);
    EXPECT_FALSE(textAt(document.get(), "refresh_token").empty());

    // The code was spent by the successful exchange above, so the answer changes from a token to
    // invalid_grant.
    HttpReply reused = service().postForm(oauth() + "/token", body);
    EXPECT_EQ(textAt(parseJson(reused.body).get(), "error"), "invalid_grant");
    EXPECT_FALSE(textAt(parseJson(reused.body).get(), "error_description").empty());
}

TEST_F(OAuth, DeviceFlowIsPendingUntilTheListenerConfirmsTheUserCode) {
    // The leading ampersand makes an empty first field, which the server has to tolerate.
    HttpReply code =
        service().postForm(oauth() + "/device/code",
                           "&client_id=" + clientId() + "&device_id=abc&device_name=Kitchen");
    ASSERT_EQ(code.status, 200) << code.body;
    JsonDoc device = parseJson(code.body);
    const std::string deviceCode = textAt(device.get(), "device_code"),
                      userCode = textAt(device.get(), "user_code");
    ASSERT_FALSE(deviceCode.empty());
    ASSERT_FALSE(userCode.empty());
    EXPECT_EQ(numberAt(device.get(), "interval"), 1);
    EXPECT_GT(numberAt(device.get(), "expires_in"), 0);
    const std::string verification = textAt(device.get(), "verification_url");
    EXPECT_EQ(verification, oauth() + "/device");

    // The same body serves every poll, so the changing answers reflect only what happened on the
    // confirmation page.
    const std::string poll = "grant_type=device_code&code=" + deviceCode + clientFields();
    // Posts afresh on each call and returns just the error name. The polls in this test come
    // without waiting out the interval, and the reply is still expected to be
    // authorization_pending.
    auto pollError = [&] {
        return textAt(parseJson(service().postForm(oauth() + "/token", poll).body).get(), "error");
    };
    EXPECT_EQ(pollError(), "authorization_pending");

    HttpReply form = service().get(verification);
    EXPECT_NE(form.body.find("name=\"user_code\""), std::string::npos);
    // A wrong code or a wrong password confirms nothing.
    EXPECT_EQ(service().postForm(verification, "user_code=WRONG&" + credentials()).status, 400);
    // The user code is right this time, so the answer is 401 for the login and not the 400 given
    // for an unknown code.
    EXPECT_EQ(
        service().postForm(verification, "user_code=" + userCode + "&login=x&password=y").status,
        401);
    // Failed attempts must leave the request open: they neither confirm it nor cancel it.
    EXPECT_EQ(pollError(), "authorization_pending");

    // Codes are typed by hand: lower case and a dash in the middle are accepted.
    std::string typed = userCode.substr(0, 4) + "-" + userCode.substr(4);
    // A code such as ABCD1234 would be sent as abcd-1234. The inner cast is needed because
    // std::tolower is undefined for negative values, which a plain char may hold.
    for (char &c : typed)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    HttpReply consent =
        service().postForm(verification, "user_code=" + typed + "&" + credentials());
    ASSERT_EQ(consent.status, 200) << consent.body;
    // The page names the device as given in the first request, so the user can see what is about
    // to be connected.
    EXPECT_NE(consent.body.find("Kitchen"), std::string::npos);
    std::string ticket = between(consent.body, "name=\"ticket\" value=\"", '"');
    // Entering the code and signing in only produces a ticket; the device gets nothing until the
    // ticket comes back with a decision.
    EXPECT_EQ(pollError(), "authorization_pending") << "confirmed before the listener agreed";
    EXPECT_EQ(service()
                  .postForm(oauth() + "/device/confirm", "ticket=" + ticket + "&decision=allow")
                  .status,
              200);

    // This poll receives the token and thereby uses up the device code, so the poll after it is
    // answered with expired_token.
    HttpReply token = service().postForm(oauth() + "/token", poll);
    ASSERT_EQ(token.status, 200) << token.body;
    EXPECT_TRUE(tokenWorks(textAt(parseJson(token.body).get(), "access_token")));
    // A device code buys one token.
    EXPECT_EQ(pollError(), "expired_token");
}

TEST_F(OAuth, DeviceFlowRefusedByTheListenerEndsInAccessDenied) {
    JsonDoc device =
        parseJson(service()
                      .postForm(oauth() + "/device/code",
                                "&client_id=" + clientId() + "&device_id=x&device_name=TV")
                      .body);
    HttpReply consent =
        service().postForm(oauth() + "/device",
                           "user_code=" + textAt(device.get(), "user_code") + "&" + credentials());
    std::string ticket = between(consent.body, "name=\"ticket\" value=\"", '"');
    // The reply is not examined, because the poll below shows whether the refusal took effect.
    service().postForm(oauth() + "/device/confirm", "ticket=" + ticket + "&decision=deny");
    HttpReply poll = service().postForm(
        oauth() + "/token",
        "grant_type=device_code&code=" + textAt(device.get(), "device_code") + clientFields());
    // A refusal has an error of its own, so a device can tell it from authorization_pending and
    // from expired_token.
    EXPECT_EQ(textAt(parseJson(poll.body).get(), "error"), "access_denied");
}

TEST_F(OAuth, TokenEndpointRefusesUnknownClientsAndGrants) {
    struct Case {
        std::string body;
        const char *error;
    };
    // The first two cases also carry a meaningless code, yet expect invalid_client, so the client
    // must be checked before the code. An unknown device code gets the same expired_token as a
    // used one, while an unknown confirmation code gets invalid_grant.
    const Case cases[] = {
        {"grant_type=device_code&code=x&client_id=" + clientId() + "&client_secret=wrong",
         "invalid_client"},
        {"grant_type=device_code&code=x&client_id=00000000000000000000000000000000&client_secret=" +
             service().setting("VELMOR_CLIENT_SECRET"),
         "invalid_client"},
        {"grant_type=device_code&code=unknown" + clientFields(), "expired_token"},
        {"grant_type=authorization_code&code=0000000" + clientFields(), "invalid_grant"},
        {"grant_type=password&username=a&password=b" + clientFields(), "unsupported_grant_type"},
    };
    for (const Case &c : cases) {
        HttpReply reply = service().postForm(oauth() + "/token", c.body);
        // Any error status is accepted; what clients have to rely on is the error name in the
        // body.
        EXPECT_GE(reply.status, 400) << c.body;
        JsonDoc document = parseJson(reply.body);
        EXPECT_EQ(textAt(document.get(), "error"), c.error) << c.body;
        EXPECT_FALSE(at(document.get(), "access_token"));
    }
    // The device code endpoint asks for no secret here, but it must still recognise the client id
    // before handing out codes.
    HttpReply unknownClient = service().postForm(
        oauth() + "/device/code", "&client_id=00000000000000000000000000000000&device_name=x");
    EXPECT_EQ(textAt(parseJson(unknownClient.body).get(), "error"), "invalid_client");
}

} // namespace
