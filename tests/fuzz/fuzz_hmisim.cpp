// The simulator's request handling: the input is the byte stream a PC sends on one connection,
// served to its end by the simulator. The first byte says whether a log-in is required.
// Trigger requests are made but never sent: the registrations name arbitrary PC addresses.
#include <fcntl.h>

#include "tests/fuzz/fuzz_support.h"
#include "tools/hmisim/hmi_simulator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::SetUpProcess();
    if (size < 1)
        return 0;
    // One simulator for the process, put back to its start after every input: making one per
    // input (its trigger thread above all) cost far more than the requests.
    static hmisim::HmiSimulator* const sim = [] {
        auto* made = new hmisim::HmiSimulator;
        made->Edges().SetKeepTriggersLocal(true);
        made->SetPassword("1234");
        return made;
    }();
    fuzzsupport::StreamPair pair(fuzzsupport::AsText(data + 1, size - 1));
    if (!pair.ok())
        return 0;
    sim->SetRequireLogin((data[0] & 1) != 0);
    // Replies nobody reads: once the pair's buffer is full the connection ends instead of
    // blocking. The requests are all in the buffer already, so reading never waits.
    const int fd = pair.Near(false);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    sim->ServeConnection(fd);

    for (const hmisim::EdgeRegistration& registration : sim->Edges().Registrations())
        sim->Edges().Release(registration.connection);
    sim->Memory().Clear();
    sim->ClearRequests();
    sim->SetClock(platform::LocalTime());
    return 0;
}
