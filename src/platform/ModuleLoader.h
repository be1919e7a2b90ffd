#pragma once

// Opening an engine module (a shared library the program loads only when it needs it): the
// first of the candidate paths that exists, loads and has the entry point.
//
// RTLD_LOCAL keeps the module's libraries out of the global symbol namespace; RTLD_NOW reports
// a missing library at opening rather than at the first call.
//
// Threads: any thread; callers open each module once.
#include <QString>
#include <QStringList>

namespace velmor {

// The entry point's address, or null with *error (if given) naming what each path lacked.
void *openModuleEntryPoint(const QStringList &candidatePaths, const char *entryPoint,
                           QString *error);

} // namespace velmor
