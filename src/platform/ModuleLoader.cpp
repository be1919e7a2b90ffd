/*
 * Tries the candidate paths in order with dlopen() and dlsym(), noting one reason for each path
 * that fails, and stops at the first that yields the entry point.
 */
#include "platform/ModuleLoader.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace velmor {

void *openModuleEntryPoint(const QStringList &candidatePaths, const char *entryPoint,
                           QString *error) {
    QStringList failures;
    for (const QString &path : candidatePaths) {
        if (!QFileInfo::exists(path)) {
            failures << path + QStringLiteral(": not found");
            continue;
        }
        void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            failures << QString::fromLocal8Bit(dlerror());
            continue;
        }
        // The handle stays open on success: closing it could unmap the code the returned address
        // points into.
        if (void *entry = dlsym(handle, entryPoint))
            return entry;
        failures << path + QStringLiteral(": no entry point ") + QLatin1String(entryPoint);
        dlclose(handle);
    }
    if (error)
        *error = failures.join(QStringLiteral("; "));
    return nullptr;
}

} // namespace velmor
