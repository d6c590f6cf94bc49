// What the page tests share: a fixture that records message boxes, HMI nodes as a linkage holds
// them, and the conditions a linkage stored.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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

// "<HMI name>|<descriptor>|<target index>" of each condition of the linkage, in list order.
inline std::vector<std::string> Conditions(const CCRpc& linkage)
{
    std::vector<std::string> out;
    auto position = linkage.GetLogCondHeadPosition();
    while (position)
        if (const MEMCELL* cell = linkage.GetNextLogCond(position))
            out.push_back(cell->HmiName + "|" + cell->Descriptor + "|" + std::to_string(cell->TargetIndex));
    return out;
}

} // namespace pagetest
