// WebView: a browser view for the sign-in pages (the phone's web view). The browser engine is
// large, so it lives in a module of its own, opened the first time a web view is made: a start
// with a stored token never maps it.
//
// Every page or frame that starts loading calls the delegate's didStartLoad; every one that
// finishes, didFinishLoad with its address and whether it came over a verified https
// connection; every failed load, didFailLoadWithError. (Callables rather than signals: the
// module and the application each have their own copy of this header.) The engine trusts the
// configured CA file, checked against the chain each server shows, and nothing else beyond the
// system's own trust: an untrusted certificate fails the load. Cookies and storage live in the
// given folder.
//
// Threads: main thread only.
#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

namespace velmor {

class WebView : public QWidget {
  public:
    struct Options {
        QString storageDirectory; // cookies, local storage and cache of the sign-in pages
        QString caFile;           // an extra CA to trust, empty for none
    };

    // Opens the engine module (once) and makes a view. Null with *error set when the module or
    // the engine cannot be loaded.
    static WebView *create(const Options &options, QString *error, QWidget *parent = nullptr);
    // Asks the engine, before the application object exists, for what it needs then (its
    // sandbox off only when the process runs as root). Cheap: maps nothing and makes no
    // rendering context, so the engine may first be needed at any point of the run.
    static void prepareApplication();

    using Completion = std::function<void(std::optional<QString>)>;

    virtual void loadRequest(const QUrl &url) = 0;
    // Runs a script in the page; the completion gets its result as text (none when not a text).
    virtual void evaluateJavaScript(const QString &script, Completion completion) = 0;
    virtual QUrl url() const = 0;
    // Forgets the cookies and storage of the sign-in pages.
    virtual void clearBrowsingData() = 0;

    // What the view tells its delegate (the sign-in screen).
    struct Delegate {
        std::function<void()> didStartLoad;
        std::function<void(const QUrl &url, bool isVerifiedHttps)> didFinishLoad;
        std::function<void(const QString &error)> didFailLoadWithError;
    };
    void setDelegate(Delegate delegate) { m_delegate = std::move(delegate); }

  protected:
    explicit WebView(QWidget *parent) : QWidget(parent) {}
    Delegate m_delegate;
};

} // namespace velmor

// The module's entry point.
#define VELMOR_WEB_VIEW_ENTRY_POINT "velmor_create_web_view"
extern "C" {
typedef velmor::WebView *(*velmor_create_web_view_fn)(const velmor::WebView::Options *options,
                                                      QWidget *parent, QString *error);
}
