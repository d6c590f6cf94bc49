// The system's default language as Windows numbers it (primary language identifier), taken from
// the locale environment: LC_ALL, else LANG.
#pragma once

namespace platform {

// 0x07 German, 0x09 English, 0x0A Spanish, 0x0C French, 0x0E Hungarian, 0x10 Italian, 0x13 Dutch,
// 0x15 Polish, 0x16 Portuguese ...; 0 when the locale is unset, "C" or "POSIX" or not known.
int SystemPrimaryLanguage();

} // namespace platform
