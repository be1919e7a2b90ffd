// The sign-in page in the real browser engine, for the tests that sign in through it: the engine
// prepared before the application object, and scripts run in the page.
#pragma once

#include "ScreenTestSupport.h"
#include "WaitFor.h"
#include "screens/signin/VelmorConnect.h"
#include "ui/WebView.h"

#include <QString>

#include <optional>

namespace velmor::test {

// The engine needs its context sharing asked for before the application object exists; the
// player is silenced. For a file-scope initialiser.
inline bool prepareWebEngineAndSilence() {
    WebView::prepareApplication();
    qputenv("VELMOR_AUDIO_OUTPUT", "null");
    return true;
}

// Runs a script in the sign-in page and waits for its answer.
inline QString runInPage(VelmorConnect *screen, const QString &script) {
    std::optional<QString> answer;
    bool done = false;
    screen->webView()->evaluateJavaScript(script, [&](std::optional<QString> result) {
        answer = result;
        done = true;
    });
    waitFor([&] { return done; });
    return answer.value_or(QString());
}

inline bool pageHas(VelmorConnect *screen, const QString &selector) {
    return runInPage(screen,
                     QStringLiteral("document.querySelector('%1') ? 'yes' : 'no'").arg(selector)) ==
           QLatin1String("yes");
}

// Fills the page's form with the demo listener's login and password and sends it.
inline void sendTheDemoLogin(VelmorConnect *screen) {
    runInPage(screen,
              QStringLiteral("document.querySelector('input[name=login]').value='%1';"
                             "document.querySelector('input[name=password]').value='%2';"
                             "document.querySelector('input[name=login]').form.submit(); 'sent'")
                  .arg(QString::fromStdString(sharedService().setting("VELMOR_DEMO_LOGIN")),
                       QString::fromStdString(sharedService().setting("VELMOR_DEMO_PASSWORD"))));
}

inline void agreeOnTheConsentPage(VelmorConnect *screen) {
    runInPage(screen,
              QStringLiteral("document.querySelector('button[value=allow]').click(); 'agreed'"));
}

} // namespace velmor::test
