// A node as a project brings it: the first HMI of the [HMIScheme] fixture, with a serial and a
// network controller (their drivers loaded) and a tag list.
#pragma once
#include <memory>

#include "hmi/hmi.h"

namespace fuzzsupport {

// A fresh copy of the fixture's first node for one input.
std::unique_ptr<CHmi> FixtureNode();

} // namespace fuzzsupport
