// What the page tests share: a fixture that records message boxes, and HMI nodes as a linkage
// holds them.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "hmi/hmi.h"
#include "linkage/ccrpc.h"
#include "platform/ui_hooks.h"

namespace pagetest {

// A test whose message boxes are recorded in `ui` while it lives.
class UiTest : public ::testing::Test {
protected:
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scoped{ui};
};

inline std::unique_ptr<CHmi> Node(const std::string& name)
{
    auto hmi = std::make_unique<CHmi>();
    hmi->SetName(name);
    return hmi;
}

// A node of that name added to the linkage, which owns it.
inline CHmi* AddNode(CCRpc& linkage, const std::string& name)
{
    return linkage.AddHmi(Node(name));
}

} // namespace pagetest
