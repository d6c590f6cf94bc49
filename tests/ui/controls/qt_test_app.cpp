#include "tests/ui/controls/qt_test_app.h"

namespace {

::testing::Environment* const g_app = ::testing::AddGlobalTestEnvironment(new testsupport::QtAppEnvironment);

} // namespace
