// main() for tests that need images or the screen but no widgets: a QGuiApplication, so the test
// links no Qt Widgets.
#include "TestMain.h"

#include <QGuiApplication>

int main(int argc, char **argv) {
    return velmor::test::runTestsInside<QGuiApplication>(argc, argv);
}
