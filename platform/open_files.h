// The process's limit of open descriptors: every HMI connection holds one.
#pragma once

namespace platform {

// Raises the soft limit of open descriptors to the hard limit. False when it cannot be read or set.
bool RaiseOpenFileLimit();

} // namespace platform
