// The text form of durations that the settings pages show and read back: '1h:30m:5s:250ms'.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// "%dh:", "%dm:", "%ds:", "%dms:" for the non-zero parts, the last ':' dropped; 0 gives "".
std::string FormatDuration(uint32_t milliseconds);

// Sets the outs of the units that the ':'-separated pieces name ("ms", else "s", else "m",
// else "h", each after its decimal number) and leaves the others unchanged; a unit named twice
// keeps the last value.
void ParseDuration(std::string_view text, int& hours, int& minutes, int& seconds, int& milliseconds);
