// Tag lists as project texts carry them: fixed 564-byte records (older files, optionally with
// their PLC addresses converted to the tag form) or a block of length-prefixed records; then the
// lookups that use the list, and the list written back and read again.
#include <string>
#include <vector>

#include "hmi/hmi.h"
#include "hmi/tag_item.h"
#include "core/memory_file.h"
#include "tests/fuzz/fixture_node.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::unique_ptr<CHmi> node = fuzzsupport::FixtureNode();
    node->DeleteTagItems();
    const uint8_t mode = data[0];
    TextCursor cursor(fuzzsupport::AsText(data + 1, size - 1));
    switch (mode % 3) {
    case 0:
        node->ReadTagLinkBlock(cursor, cursor.Remaining() - (mode >> 2) % 8);
        break;
    case 1:
        node->ReadTagLinks(cursor, mode >> 2, false);
        break;
    default:
        // A second list read is converted for the node's second controller.
        node->SetTagLinkList({"a", "b"});
        node->ReadTagLinks(cursor, (mode >> 2) % 4, true);
        node->ReadTagLinks(cursor, 64, true);
        break;
    }
    const CTagItem* list = node->GetNewVerTagItem();
    if (!list)
        return 0;
    std::vector<std::string> names;
    node->GetTagNames("PLC1", names);
    node->GetTagNames("COM1", names);
    for (int i = 0; i < list->GetCount() && i < 64; ++i) {
        const CTagItem::TAGITEM* tag = list->GetAt(i);
        std::string address, comm, device, resolved;
        int station = 0;
        node->LookupTag(tag->name, address);
        node->SplitTagAddress(tag->address, comm, station, device);
        node->ResolveTagAddress(tag->name, &resolved);
        node->ResolveTagAddress(tag->address, &resolved);
    }
    CHmi copy;
    node->CopyTagsTo(copy);
    MemoryFile memory;
    if (std::FILE* file = memory.File()) {
        node->WriteTagLinks(file);
        std::string written;
        memory.Contents(written);
    }
    return 0;
}
