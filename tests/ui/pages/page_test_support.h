// Builders the page tests share: HMI nodes as a linkage holds them.
#pragma once
#include <memory>
#include <string>

#include "hmi/hmi.h"
#include "linkage/ccrpc.h"

namespace pagetest {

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
