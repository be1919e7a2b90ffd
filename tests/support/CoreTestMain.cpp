// main() for tests of the layers without a user interface: a QCoreApplication, so the test
// links neither Qt Gui nor Qt Widgets and a stray include of either fails its build.
#include "TestMain.h"

#include <QCoreApplication>

int main(int argc, char **argv) {
    return velmor::test::runTestsInside<QCoreApplication>(argc, argv);
}
