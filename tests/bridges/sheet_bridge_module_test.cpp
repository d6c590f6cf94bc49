// The bridge library as the program loads it: every name resolves to one library, and the exports
// keep to their callers' buffers and slots.
#include <gtest/gtest.h>

#include <cstring>

#include "bridges/sheetbridge/sheet_bridge.h"
#include "platform/dynamic_library.h"
#include "tests/support/test_support.h"

namespace {

// Loads the bridge from the directory of the test binaries and calls its exports through typed
// function pointers. The constructor of Bridge does the load, and Exports relies on base classes
// being built before members: its lookups run on a library that is already open. The slot tests
// then attach a workbook to a numbered slot, pass that number to each call and end with abort,
// which empties the slot again.
struct Bridge {
    platform::DynamicLibrary library;
    Bridge() { EXPECT_TRUE(library.Load(testsupport::BinDir() / "SheetBridge2000.DLL")) << library.LastError(); }
    template <typename Fn> Fn Get(const char* name) const
    {
        Fn fn = library.Function<Fn>(name);
        // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and
        // so do not compile here or in the constructor.
        EXPECT_NE(fn, nullptr) << name;
        return fn;
    }
};

// The exports the slot tests call, looked up once the library is loaded.
struct Exports : Bridge {
    PFN_XLAttach attach = Get<PFN_XLAttach>("_XLAttach");
    PFN_XLAbort abort = Get<PFN_XLAbort>("_XLAbort");
    PFN_XLSheetGetName getName = Get<PFN_XLSheetGetName>("_XLSheetGetName");
    PFN_XLRangeSetItem setItem = Get<PFN_XLRangeSetItem>("_XLRangeSetItem");
    PFN_XLRangeGetItem getItem = Get<PFN_XLRangeGetItem>("_XLRangeGetItem");
    PFN_XLRangeAddComment addComment = Get<PFN_XLRangeAddComment>("_XLRangeAddComment");
    PFN_XLRangeGetComment getComment = Get<PFN_XLRangeGetComment>("_XLRangeGetComment");
    PFN_XLSlotInt count = Get<PFN_XLSlotInt>("_XLSheetGetCount");
    PFN_XLSlotInt next = Get<PFN_XLSlotInt>("_XLSheetGetNext");
    PFN_XLSlotInt active = Get<PFN_XLSlotInt>("_XLSheetGetActiveIndex");
    PFN_XLSlotInt visible = Get<PFN_XLSlotInt>("_XLAppIsVisible");
    PFN_XLSheetAction copy = Get<PFN_XLSheetAction>("_XLSheetCopy");
    PFN_XLSheetInt select = Get<PFN_XLSheetInt>("_XLSheetSelect");
    PFN_XLSheetInt isProtect = Get<PFN_XLSheetInt>("_XLSheetIsProtect");
    PFN_XLGetRect used = Get<PFN_XLGetRect>("_XLGetUsedRange");
};

} // namespace

TEST(SheetBridgeModule, EveryBridgeNameIsTheOneLibrary)
{
    Bridge first;
    for (const char* name : {"SheetBridge2003.DLL", "SheetBridge2007.DLL", "SheetBridge2010.DLL", "SheetBridge2013.DLL"}) {
        platform::DynamicLibrary other;
        ASSERT_TRUE(other.Load(testsupport::BinDir() / name)) << name;
        // Equal addresses show that both names reached one loaded image; a separate copy would
        // have its own _XLAttach.
        EXPECT_EQ(other.Symbol("_XLAttach"), first.library.Symbol("_XLAttach")) << name;
    }
}

TEST(SheetBridgeModule, TextsAreCutToTheCallersBufferAtCharacterBoundaries)
{
    Exports b;
    // The literal is split before "e" because a hex escape takes in every hex digit that follows
    // it.
    ASSERT_EQ(b.attach(3, nullptr, "Gr\xC3\xBC\xC3\x9F" "e", 0), 1);

    char small[4];
    std::memset(small, 'x', sizeof small);
    b.getName(3, 1, small, sizeof small);
    EXPECT_STREQ(small, "Gr");  // "ü" would not fit with the terminator
    char name[32];
    b.getName(3, 1, name, sizeof name);
    EXPECT_STREQ(name, "Gr\xC3\xBC\xC3\x9F" "e");
    b.getName(3, 1, nullptr, 0);  // no buffer, nothing written

    b.setItem(3, 2, 2, "\xE2\x82\xAC\xE2\x82\xAC");
    // Two euro signs need 6 bytes and the terminator a seventh, so one sign of 3 bytes is what
    // fits.
    char cell[6];
    b.getItem(3, 2, 2, cell, sizeof cell);
    EXPECT_STREQ(cell, "\xE2\x82\xAC");
    b.addComment(3, 1, 256, 1, "#1 and more");
    char comment[3];
    // A text that was cut still answers 1; 0 means there is no comment, as for 255 below.
    EXPECT_EQ(b.getComment(3, 1, 256, 1, comment, sizeof comment), 1);
    EXPECT_STREQ(comment, "#1");
    EXPECT_EQ(b.getComment(3, 1, 255, 1, comment, sizeof comment), 0);
    b.abort(3);
}

TEST(SheetBridgeModule, SlotsWithoutAWorkbookAnswerAsMissingAndNextSheetFollowsCopies)
{
    Exports b;
    EXPECT_EQ(b.count(9), -1);
    EXPECT_EQ(b.visible(9), 0);
    EXPECT_EQ(b.isProtect(9, 1), -1);
    int l = 0, t = 0, r = 0, bt = 0;
    EXPECT_EQ(b.used(9, &l, &t, &r, &bt), 0);

    ASSERT_EQ(b.attach(9, nullptr, "Sheet1", 0), 1);
    EXPECT_EQ(b.visible(9), 1);
    EXPECT_EQ(b.used(9, &l, &t, &r, &bt), 1);
    EXPECT_EQ(l + t + r + bt, 4);  // an empty sheet uses A1
    EXPECT_EQ(b.next(9), 0);  // one sheet: none after it
    b.copy(9, 1);
    b.copy(9, 1);
    EXPECT_EQ(b.count(9), 3);
    // Copying adds sheets 2 and 3 but leaves the first one active.
    EXPECT_EQ(b.active(9), 1);
    EXPECT_EQ(b.next(9), 3);  // the latest copy
    // The call to next also activated the sheet it returned.
    EXPECT_EQ(b.active(9), 3);
    EXPECT_EQ(b.next(9), 0);
    b.select(9, 1);
    // The jump to the latest copy is over: from sheet 1, next goes to 2 by position.
    EXPECT_EQ(b.next(9), 2);
    // A sheet number past the count of 3 answers like an empty slot.
    EXPECT_EQ(b.isProtect(9, 4), -1);
    b.abort(9);
    EXPECT_EQ(b.count(9), -1);
}
