// Trigger requests at run control's own server, as any peer on the network may send them: the
// input is the peer's IPv4 address (4 bytes as they stand in a socket address) and the byte
// stream of its connection, read request by request as the server's service thread reads it;
// each request goes to run control's handler. The project holds an active
// linkage with an HMI by address and one by host name, each with rising and falling items, and
// an inactive linkage with the same HMI and item.
//   - A request marks an item at most once, and only an item of an active linkage.
//   - Only the four trigger commands mark anything, and the handler never answers.
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "run/run_control.h"
#include "run/telvium_app.h"
#include "hmi/rpc_client.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

class Linkage : public CCRpc {
public:
    Linkage(int kind, int active)
    {
        SetKind(kind);
        SetActiveFlag(active);
    }
};

class NoTimers : public RunTimerService {
public:
    void SetTimer(int, uint32_t, std::function<void(int)>) override {}
    void KillTimer(int) override {}
};

struct Project {
    Project()
    {
        auto active = std::make_unique<Linkage>(kLinkageDatabase, 1);
        auto idle = std::make_unique<Linkage>(kLinkageRecipe, 0);
        CHmi* press = AddHmi(*active, "Press", "10.1.2.3");
        CHmi* named = AddHmi(*active, "Named", "panel-7");
        CHmi* asleep = AddHmi(*idle, "Press", "10.1.2.3");
        // The tokens and packets the seeds name: rising 7, falling 8, named 9, asleep 7.
        items.push_back(AddItem(*press, kConditionRising, 7, 1));
        items.push_back(AddItem(*press, kConditionFalling, 8, 50));
        items.push_back(AddItem(*named, kConditionRising, 9, 90));
        idleItem = AddItem(*asleep, kConditionRising, 7, 1);
        items.push_back(idleItem);
        app.AddLinkage(std::move(active));
        app.AddLinkage(std::move(idle));
    }

    static CHmi* AddHmi(CCRpc& linkage, const char* name, const char* address)
    {
        auto hmi = std::make_unique<CHmi>();
        hmi->SetName(name);
        hmi->SetIPAddress(address);
        hmi->SetPort(12348);
        return linkage.AddHmi(std::move(hmi));
    }

    static tagXCell* AddItem(CHmi& hmi, uint8_t kind, uint32_t token, uint8_t seed)
    {
        auto item = std::make_unique<tagXCell>();
        item->name = "Item";
        item->conditionKind = kind;
        item->condition = std::make_unique<ConditionRecord>();
        item->packet.resize(kBlockRequestSize);
        for (size_t i = 0; i < item->packet.size(); ++i)
            item->packet[i] = static_cast<uint8_t>(seed + i);
        // The node gives every item a token of its own; the seeds name fixed ones.
        tagXCell* added = hmi.AddItem(std::move(item));
        added->token = token;
        return added;
    }

    CTelviumApp app;
    NoTimers timers;
    std::vector<tagXCell*> items;
    tagXCell* idleItem = nullptr;
};

// Run control's handler as its server calls it, with the address the request came from: that
// address decides which HMI a request may fire.
void Handle(CRunControl& run, uint32_t peer, RPCHEADER& header, const std::vector<uint8_t>& payload,
            std::vector<uint8_t>& reply)
{
    const uint8_t* bytes = payload.empty() ? nullptr : payload.data();
    run.TriggerRequestHandler(peer, header, bytes, static_cast<uint32_t>(payload.size()), reply);
}

bool IsTrigger(uint32_t command)
{
    return command == kRpcTriggerRising || command == kRpcTriggerFalling || command == kRpcRisingByName ||
           command == kRpcFallingByName;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::SetUpProcess();
    static Project project;
    static CRunControl run(project.app, project.timers);
    for (tagXCell* item : project.items)
        item->condition->edgeCounter = 0;

    if (size < 4)
        return 0;
    uint32_t peer = 0;
    std::memcpy(&peer, data, sizeof peer);
    const auto step = [&](CRpcClient& connection, int got, RPCHEADER& header, std::vector<uint8_t>& payload) {
        if (got < 0 || !HasRpcMagic(header))
            return false;
        std::vector<int> before;
        for (const tagXCell* item : project.items)
            before.push_back(item->condition->edgeCounter);
        std::vector<uint8_t> reply;
        const uint32_t command = header.command;
        Handle(run, peer, header, payload, reply);
        if (!reply.empty())
            fuzzsupport::Fail("the trigger handler answered");
        for (size_t k = 0; k < project.items.size(); ++k) {
            const int marks = project.items[k]->condition->edgeCounter - before[k];
            if (marks < 0 || marks > 1 || (marks == 1 && (!IsTrigger(command) || project.items[k] == project.idleItem)))
                fuzzsupport::Fail("a request marked an item it does not name");
        }
        return connection.WriteReply(header, reply, 0) >= 0;
    };
    fuzzsupport::ReadRequests(fuzzsupport::AsText(data + 4, size - 4), step);
    return 0;
}
