// AppServices: the few things screens use of the running application. Each screen is handed it
// when it is made and hands it on to the screens and sheets it opens; the application implements
// it, and a screen made on its own (a test, a benchmark) is handed one of the caller's.
//
// Lifetime: the application outlives its window, and with it every screen, so a screen keeps the
// reference. A worker never uses it: what a load's worker needs is a failure reporter, a copy
// taken on the main thread that stays safe to call once the application is gone. A sheet that
// outlives its screen (a fetch holds it) keeps a guarded player and a reporter, not this.
//
// Threads: main thread, except calling a FailureReporter.
#pragma once

#include <functional>
#include <memory>
#include <vector>

class QString;

namespace velmor {

class Item;
class LikedTracks;
class PlayerController;

class AppServices {
  public:
    using ItemList = std::vector<std::shared_ptr<Item>>;
    // Any thread, inside a library callback, with the error text it received: a refused token
    // takes the listener back to the sign-in. An empty reporter tells no one.
    using FailureReporter = std::function<void(const char *error)>;
    // Main thread: a short notice in the window's status line, which screen readers read out,
    // for an action that shows nothing else when it is done. Safe to call once the application
    // is gone; an empty reporter tells no one.
    using StatusReporter = std::function<void(const QString &message)>;

    virtual ~AppServices() = default;

    // The one playback controller; none where nothing plays (a screen made on its own).
    virtual PlayerController *player() const = 0;
    // The one liked-tracks list: the favourites screen loads into this very object, the player
    // screen reads it, and a like or unlike the service accepted updates it (LikedTracks.h).
    virtual LikedTracks &likedTracks() = 0;
    // The sign-in screen over the feed, as the "Войти" of a list that needs the account asks.
    virtual void showSignIn() = 0;
    // A sign-in (on the web page or with a code) stored a token.
    virtual void didSignIn() = 0;
    // The reporter a load hands its worker.
    virtual FailureReporter failureReporter() = 0;
    virtual StatusReporter statusReporter() = 0;
};

} // namespace velmor
