// The listener's account id ("uid" in the settings): read from the settings, or asked of the
// service on a worker when the settings have none, so that no caller waits for the network on
// the main thread. One request at a time for the whole process: every caller that asks while it
// runs gets its answer. A fetched id other than 0 is stored.
//
// Threads: main thread; done runs there, at once when the id is stored, else after the request,
// and only while context lives.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace velmor {

namespace AccountId {

// The stored id, 0 when there is none.
int stored();
// done gets the id: the stored one, or the service's answer (0 when it gave none).
void fetch(const QString &token, QObject *context, std::function<void(int uid)> done);

} // namespace AccountId

} // namespace velmor
