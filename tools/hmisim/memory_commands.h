// The memory-change lines a simulator takes on its standard input, shared by hmisim and the
// benchmarks' simulator farm.
#pragma once
#include <functional>
#include <string>

namespace hmisim {

class HmiSimulator;

// Applies one line ("<address record hex> = <bytes hex>" or "bit <address record hex> = 0|1").
// A blank line changes nothing and is no error; false with `error` set when the line is wrong.
bool ApplyMemoryCommand(HmiSimulator& sim, std::string line, std::string* error);

// Hands each line read from `fd` (without its end of line) to `onLine` until the input ends or
// `wake` becomes readable.
void ReadCommandLines(int fd, int wake, const std::function<void(const std::string&)>& onLine);

} // namespace hmisim
