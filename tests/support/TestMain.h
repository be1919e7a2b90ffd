// The body of the test mains that need a Qt event loop: an application object of the kind the
// tests need, on the offscreen platform unless QT_QPA_PLATFORM names another, so tests can post
// to the main thread and drain its events.
#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <gtest/gtest.h>

namespace velmor::test {

template <typename Application> int runTestsInside(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace velmor::test
