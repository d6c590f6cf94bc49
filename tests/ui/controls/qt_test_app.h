// One QApplication for a widget test process, on the offscreen platform so no desktop is needed.
#pragma once
#include <QApplication>
#include <QTest>
#include <clocale>
#include <gtest/gtest.h>

namespace testsupport {

// Registered once per test executable (qt_test_app.cpp).
class QtAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        qputenv("QT_QPA_PLATFORM", platform_);
        static int argc = 1;
        static char name[] = "ui_tests";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
        // Numbers never follow the user's locale.
        std::setlocale(LC_NUMERIC, "C");
    }
    void TearDown() override
    {
        delete app_;
        app_ = nullptr;
    }

protected:
    // The platform plugin: a test that needs a real window system sets "xcb".
    const char* platform_ = "offscreen";

private:
    QApplication* app_ = nullptr;
};

// Shows the window and waits (on its activation, not on time) until it has the focus.
inline bool ShowActive(QWidget& window)
{
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

// Handles the window's events until the hub's read of its data source has been answered (the
// answer comes through the event loop); false when it is not within `ms`.
template <class Hub>
bool SchemaAnswered(const Hub* hub, int ms = 60000)
{
    return !hub || QTest::qWaitFor([hub] { return !hub->IsReadingSchema(); }, ms);
}

} // namespace testsupport
