#include "MprisRootAdaptor.h"

#include "MprisService.h"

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
