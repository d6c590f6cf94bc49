/*
 * Keeps two lookup tables for the whole process, one from section name to a kind's factory and
 * reader, the other from kind code to its run steps. Registering never replaces an entry: a taken
 * key is refused with 0 and has to be unregistered first. One mutex guards both tables, but it is
 * held only inside each call.
 */
#include "linkage/linkage_registry.h"

#include <map>
#include <mutex>

#include "linkage/hmi_layout_blocks.h"

namespace {

struct Registry {
    std::mutex mutex;
    // A node-based map: entries keep their address while others come and go.
    std::map<std::string, LinkageKindEntry, std::less<>> kinds;
    std::map<int, LinkageRunEntry> runs;
};

Registry& TheRegistry()
{
    // Built on the first call, so a kind may register from another file's static initialiser
    // whatever order those run in.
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
    // The key needs its own copy, since the entry, section name included, is moved into the map.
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
    // The pointer is used after the lock is gone, so the caller must not let the kind be
    // unregistered meanwhile.
    return it == registry.kinds.end() ? nullptr : &it->second;
}

int RegisterLinkageRun(int kind, LinkageRunEntry entry)
{
    if (kind < 1)
        return 0;
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    return registry.runs.emplace(kind, std::move(entry)).second ? 1 : 0;
}

int UnregisterLinkageRun(int kind)
{
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    return registry.runs.erase(kind) == 1 ? 1 : 0;
}

const LinkageRunEntry* FindLinkageRun(int kind)
{
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    const auto it = registry.runs.find(kind);
    return it == registry.runs.end() ? nullptr : &it->second;
}
