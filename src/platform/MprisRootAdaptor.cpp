/*
 * Turns the desktop's raise and quit calls into MprisService signals, leaving the action to
 * whoever connects to them.
 */
#include "platform/MprisRootAdaptor.h"

#include "platform/MprisService.h"

namespace velmor {

MprisRootAdaptor::MprisRootAdaptor(MprisService *service)
    : QDBusAbstractAdaptor(service), m_service(service) {}

void MprisRootAdaptor::Raise() {
    emit m_service->raiseRequested();
}

void MprisRootAdaptor::Quit() {
    emit m_service->quitRequested();
}

} // namespace velmor
