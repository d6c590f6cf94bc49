// The linkage's schedule driven by the input through tests/linkage/schedule_model.h: a setup of
// three jobs on two panels, then steps (time, ticks, reads answered whole, in two blocks or never,
// panels away and back, edges, Pause and Resume, Stop and Run again, steps of the clock) and the
// run's end. After each step every period and edge is a row, counted or waiting, exactly once;
// each row holds one whole read per panel, answered, asked in its window; no two rows of a job
// share a period; what is told is told once. A broken rule ends the run with what broke and the steps.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "tests/fuzz/fuzz_support.h"
#include "tests/linkage/schedule_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool once = (fuzzsupport::SetUpProcess(), true);
    (void)once;
    const std::span<const uint8_t> input(data, size);
    schedmodel::Model model(schedmodel::SetupOf(input),
                            [](const std::string& what) { fuzzsupport::Fail(what.c_str()); });
    schedmodel::Play(model, input);
    return 0;
}
