// The kinds of linkage that a project file can hold, by the name of their section: how the
// project reader makes a linkage at its section line and hands it the key lines that follow; and,
// by kind code, how run control runs, ticks, pauses and stops a linkage of the kind.
// Each kind registers itself once at start-up, before a project is opened.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "linkage/ccrpc.h"
#include "linkage/linkage_run.h"
#include "core/text_cursor.h"

// Makes the linkage of a section line with the kind's defaults for reading (the resets a kind
// needs before its first key). `place` is its 0-based place among the project's linkages (the
// number read before it), which a kind may keep as a handle. nullptr when it cannot be made.
using LinkageFactory = std::function<std::unique_ptr<CCRpc>(int place)>;

enum class LinkageRead {
    kOk,
    kDamaged, // a raw block that a key announced runs past the end of the text: the open fails
};

// Applies one key line of the kind's section; the cursor stands just after the line, and a key
// that announces a raw block moves it past the block.
using LinkageReader =
    std::function<LinkageRead(CCRpc& linkage, TextCursor& cursor, std::string_view key, std::string_view value)>;

struct LinkageKindEntry {
    std::string section;   // the section name without brackets, compared exactly: "DATABASE"
    LinkageFactory create;
    LinkageReader read;    // empty: the linkage's own ReadSetting, which can report no damage
};

// 1 when registered; 0 for an empty name or factory, a name the project reader keeps for itself
// ("Application", "HMIScheme", "END" ...), or a name that is registered already.
int RegisterLinkageKind(LinkageKindEntry entry);
// 1 when a kind of that name was registered and is now removed.
int UnregisterLinkageKind(std::string_view section);
// The kind registered under that name, or nullptr. The entry stays valid until it is unregistered.
const LinkageKindEntry* FindLinkageKind(std::string_view section);

// A kind's part in a run, under its kind code (1 to 6 for the kinds of the program). 1 when
// registered; 0 for a code below 1 or one that is registered already.
int RegisterLinkageRun(int kind, LinkageRunEntry entry);
int UnregisterLinkageRun(int kind);
// The run entry of a kind code, or nullptr. The entry stays valid until it is unregistered.
const LinkageRunEntry* FindLinkageRun(int kind);
