#pragma once

#include <QCoreApplication>

namespace velmora {

// The one application object of a test program that needs Qt's event loop.
inline QCoreApplication& testApplication() {
    static int argc = 1;
    static char name[] = "velmora-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

}  // namespace velmora
