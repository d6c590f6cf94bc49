#include "linkage/linkage_registry.h"

#include <map>
#include <mutex>

#include "linkage/hmi_layout_blocks.h"

namespace {

struct Registry {
    std::mutex mutex;
    // A node-based map: entries keep their address while others come and go.
    std::map<std::string, LinkageKindEntry, std::less<>> kinds;
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

// The sections that the project reader handles itself.
bool IsReservedProjectSection(std::string_view section)
{
    return section == "Application" || section == "Tag" || section == "HMIScheme" ||
           section == "RealImageInfo" || section == "SRAM_DATA" || section == "END" || IsHmiLayoutSection(section);
}

} // namespace

int RegisterLinkageKind(LinkageKindEntry entry)
{
    if (entry.section.empty() || !entry.create || IsReservedProjectSection(entry.section))
        return 0;
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    std::string name = entry.section;
    return registry.kinds.emplace(std::move(name), std::move(entry)).second ? 1 : 0;
}

int UnregisterLinkageKind(std::string_view section)
{
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    const auto it = registry.kinds.find(section);
    if (it == registry.kinds.end())
        return 0;
    registry.kinds.erase(it);
    return 1;
}

const LinkageKindEntry* FindLinkageKind(std::string_view section)
{
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    const auto it = registry.kinds.find(section);
    return it == registry.kinds.end() ? nullptr : &it->second;
}
