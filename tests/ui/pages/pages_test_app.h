// The page tests' process has one QApplication on the offscreen platform, made by the test
// environment of tests/ui/controls/qt_test_app.cpp before the first test.
#pragma once
#include <QApplication>
#include <gtest/gtest.h>

namespace pagetest {

inline void EnsureQtApp()
{
    ASSERT_NE(QApplication::instance(), nullptr);
}

} // namespace pagetest
