// A search for HMIs kept on loopback: probes go to 127.0.0.1 from loopback addresses only, so
// nothing leaves the machine.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "hmi/hmi_discovery.h"
#include "tests/support/test_support.h"

namespace testsupport {

// Probes the answering side on `probePort`, listening on a free UDP port of `locals`.
inline HmiDiscoveryOptions LoopbackDiscovery(uint16_t probePort, std::vector<std::string> locals = {"127.0.0.1"})
{
    HmiDiscoveryOptions options;
    options.target = "127.0.0.1";
    options.probePort = probePort;
    options.localPort = FreeUdpPort();
    options.localAddresses = std::move(locals);
    return options;
}

} // namespace testsupport
