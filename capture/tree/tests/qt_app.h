// The test programs' one QApplication, made by their main (platform/testing's Qt test main).
#pragma once

#include <QApplication>

namespace capturetest {
inline QApplication& App()
{
    return *qApp;
}
} // namespace capturetest
