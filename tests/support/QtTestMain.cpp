// main() for tests about widgets: a QApplication.
#include "TestMain.h"

#include <QApplication>

int main(int argc, char **argv) {
    return velmor::test::runTestsInside<QApplication>(argc, argv);
}
