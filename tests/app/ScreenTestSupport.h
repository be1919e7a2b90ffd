// What the screen tests share: one velmor-service for the whole test program, the library and
// the profile pointed at it, and helpers to reach the window's screens.
#pragma once

#include "ServiceProcess.h"
#include "StandaloneServices.h"
#include "WaitFor.h"
#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "app/RootViewController.h"
#include "platform/Profile.h"
#include "platform/UserDefaults.h"
#include "playback/PlayReportOutbox.h"
#include "playback/QueueArchive.h"
#include "screens/browse/FeedViewController.h"
#include "ui/NavigationController.h"

#include "cVelmorSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace velmor::test {

inline Service &sharedService() {
    static Service service({"--tracks", "80", "--playlists", "4", "--liked", "5"});
    return service;
}

// Points the library and the profile at the shared service. Once per test program.
inline void useSharedService() {
    static bool done = false;
    if (done)
        return;
    done = true;
    static QTemporaryDir profile;
    qputenv("VELMOR_TOKEN_STORE", "file");
    Profile::setDirectory(profile.path());
    Service &service = sharedService();
    c_velmor_set_setting(C_VELMOR_API_BASE, service.setting("VELMOR_API_BASE").c_str());
    c_velmor_set_setting(C_VELMOR_OAUTH_HOST, service.setting("VELMOR_OAUTH_HOST").c_str());
    c_velmor_set_setting(C_VELMOR_CLIENT_ID, service.setting("VELMOR_CLIENT_ID").c_str());
    c_velmor_set_setting(C_VELMOR_CA_FILE, service.setting("VELMOR_CA_FILE").c_str());
    bool loaded = false;
    UserDefaults::standard().load([&] { loaded = true; });
    waitFor([&] { return loaded; });
}

// A launch restores the last run's queue and unsent reports; a test that needs a clean start
// removes them first.
inline void forgetLastRun() {
    QFile::remove(QueueArchive::defaultPath());
    QFile::remove(PlayReportOutbox::defaultPath());
}

inline NavigationController *tabAt(AppDelegate &app, int index) {
    std::vector<ViewController *> tabs = app.window()->rootViewController()->viewControllers();
    return qobject_cast<NavigationController *>(tabs.at(index));
}

inline FeedViewController *feedOf(AppDelegate &app) {
    return qobject_cast<FeedViewController *>(tabAt(app, 0)->viewControllers().front());
}

// Saves a picture of a widget into the build tree's screenshots folder, for a person to look at.
inline void saveScreenshot(QWidget *widget, const QString &name) {
    QDir().mkpath(QStringLiteral("screenshots"));
    widget->grab().save(QStringLiteral("screenshots/%1.png").arg(name));
}

// The stand-in's play reports so far.
inline int reportsOnService() {
    Service &service = sharedService();
    JsonDoc reports =
        parseJson(service.get(service.setting("VELMOR_API_BASE") + "/debug/reports").body);
    const cJSON *list = at(reports.get(), "result");
    return cJSON_IsArray(list) ? cJSON_GetArraySize(list) : -1;
}

inline void addFault(const std::string &rule) {
    sharedService().addFault(rule);
}

// The fault rules still in force. A rule given times=N goes once it has met its N requests, so
// the count falling shows that the requests were made.
inline int faultRulesInForce() {
    Service &service = sharedService();
    JsonDoc rules =
        parseJson(service.get(service.setting("VELMOR_API_BASE") + "/debug/faults").body);
    const cJSON *list = at(rules.get(), "result");
    return cJSON_IsArray(list) ? cJSON_GetArraySize(list) : -1;
}

inline void clearFaults() {
    sharedService().clearFaults();
}

} // namespace velmor::test
