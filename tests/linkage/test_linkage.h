// A small linkage kind for the tests of the linkage base: it reads only the common keys, can be
// told which HMIs it does not use, and gives the tests its word buffer.
#pragma once
#include <set>
#include <string>
#include <string_view>

#include "linkage/ccrpc.h"

class CTestLinkage : public CCRpc {
public:
    explicit CTestLinkage(int kind = kLinkageDatabase) { SetKind(kind); }

    int IsHmiUsed(std::string_view hmiName) override { return unused.count(std::string(hmiName)) ? 0 : 1; }

    uint16_t* Allocate(size_t words) { return AllocateWordBuffer(words); }

    // A node with the given name and address, appended to the linkage.
    CHmi* Add(const std::string& name, const std::string& ip = "127.0.0.1", uint16_t port = CHmi::kDefaultPort)
    {
        auto hmi = std::make_unique<CHmi>();
        hmi->SetName(name);
        hmi->SetIPAddress(ip);
        hmi->SetPort(port);
        return AddHmi(std::move(hmi));
    }

    std::set<std::string> unused;
};
