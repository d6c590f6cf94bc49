// A node as a project brings it: the first HMI of the [HMIScheme] fixture, with a serial and a
// network controller (their drivers loaded) and a tag list.
#pragma once
#include <memory>
#include <string>

#include "hmi/hmi.h"

namespace fuzzsupport {

// A fresh copy of the fixture's first node for one input.
std::unique_ptr<CHmi> FixtureNode();

// The node's [HMIScheme] section as a project saves it; a section that cannot be written stops
// the run.
std::string SchemeText(const CHmi& hmi);

} // namespace fuzzsupport
