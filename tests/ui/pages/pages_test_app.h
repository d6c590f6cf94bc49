// The page tests' process has one QApplication on the offscreen platform, made by the test
// environment of tests/ui/controls/qt_test_app.cpp before the first test.
#pragma once
#include <QApplication>
#include <gtest/gtest.h>

#include "tests/ui/pages/page_test_support.h"

namespace pagetest {

inline void EnsureQtApp()
{
    ASSERT_NE(QApplication::instance(), nullptr);
}

// A page or dialog test: the process's QApplication is there, and message boxes are recorded in
// `ui` while the test lives.
class PageTest : public UiTest {
protected:
    static void SetUpTestSuite() { EnsureQtApp(); }
};

} // namespace pagetest
