/*
 * Lifts the soft descriptor limit to the hard one, a raise that needs no privilege.
 */
#include "platform/open_files.h"

#include <sys/resource.h>

namespace platform {

bool RaiseOpenFileLimit()
{
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0)
        return false;
    if (files.rlim_cur == files.rlim_max)
        return true;
    files.rlim_cur = files.rlim_max;
    return setrlimit(RLIMIT_NOFILE, &files) == 0;
}

} // namespace platform
