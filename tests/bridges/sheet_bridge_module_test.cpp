// The bridge library as the program loads it: every name resolves to one library, and the exports
// keep to their callers' buffers and slots.
#include <gtest/gtest.h>

#include <cstring>

#include "bridges/sheetbridge/sheet_bridge.h"
#include "platform/dynamic_library.h"
#include "tests/support/test_support.h"

namespace {

struct Bridge {
    platform::DynamicLibrary library;
    Bridge() { EXPECT_TRUE(library.Load(testsupport::BinDir() / "SheetBridge2000.DLL")) << library.LastError(); }
    template <typename Fn> Fn Get(const char* name) const
    {
        Fn fn = library.Function<Fn>(name);
        EXPECT_NE(fn, nullptr) << name;
        return fn;
    }
};

} // namespace

TEST(SheetBridgeModule, EveryBridgeNameIsTheOneLibrary)
{
    Bridge first;
    for (const char* name : {"SheetBridge2003.DLL", "SheetBridge2007.DLL", "SheetBridge2010.DLL", "SheetBridge2013.DLL"}) {
        platform::DynamicLibrary other;
        ASSERT_TRUE(other.Load(testsupport::BinDir() / name)) << name;
        EXPECT_EQ(other.Symbol("_XLAttach"), first.library.Symbol("_XLAttach")) << name;
    }
}

TEST(SheetBridgeModule, TextsAreCutToTheCallersBufferAtCharacterBoundaries)
{
    Bridge b;
    auto attach = b.Get<PFN_XLAttach>("_XLAttach");
    auto abort = b.Get<PFN_XLAbort>("_XLAbort");
    auto getName = b.Get<PFN_XLSheetGetName>("_XLSheetGetName");
    auto setItem = b.Get<PFN_XLRangeSetItem>("_XLRangeSetItem");
    auto getItem = b.Get<PFN_XLRangeGetItem>("_XLRangeGetItem");
    auto addComment = b.Get<PFN_XLRangeAddComment>("_XLRangeAddComment");
    auto getComment = b.Get<PFN_XLRangeGetComment>("_XLRangeGetComment");
    ASSERT_EQ(attach(3, nullptr, "Gr\xC3\xBC\xC3\x9F" "e", 0), 1);

    char small[4];
    std::memset(small, 'x', sizeof small);
    getName(3, 1, small, sizeof small);
    EXPECT_STREQ(small, "Gr");  // "ü" would not fit with the terminator
    char name[32];
    getName(3, 1, name, sizeof name);
    EXPECT_STREQ(name, "Gr\xC3\xBC\xC3\x9F" "e");
    getName(3, 1, nullptr, 0);  // no buffer, nothing written

    setItem(3, 2, 2, "\xE2\x82\xAC\xE2\x82\xAC");
    char cell[6];
    getItem(3, 2, 2, cell, sizeof cell);
    EXPECT_STREQ(cell, "\xE2\x82\xAC");
    addComment(3, 1, 256, 1, "#1 and more");
    char comment[3];
    EXPECT_EQ(getComment(3, 1, 256, 1, comment, sizeof comment), 1);
    EXPECT_STREQ(comment, "#1");
    EXPECT_EQ(getComment(3, 1, 255, 1, comment, sizeof comment), 0);
    abort(3);
}

TEST(SheetBridgeModule, SlotsWithoutAWorkbookAnswerAsMissingAndNextSheetFollowsCopies)
{
    Bridge b;
    auto attach = b.Get<PFN_XLAttach>("_XLAttach");
    auto abort = b.Get<PFN_XLAbort>("_XLAbort");
    auto count = b.Get<PFN_XLSlotInt>("_XLSheetGetCount");
    auto next = b.Get<PFN_XLSlotInt>("_XLSheetGetNext");
    auto active = b.Get<PFN_XLSlotInt>("_XLSheetGetActiveIndex");
    auto visible = b.Get<PFN_XLSlotInt>("_XLAppIsVisible");
    auto copy = b.Get<PFN_XLSheetAction>("_XLSheetCopy");
    auto select = b.Get<PFN_XLSheetInt>("_XLSheetSelect");
    auto isProtect = b.Get<PFN_XLSheetInt>("_XLSheetIsProtect");
    auto used = b.Get<PFN_XLGetRect>("_XLGetUsedRange");

    EXPECT_EQ(count(9), -1);
    EXPECT_EQ(visible(9), 0);
    EXPECT_EQ(isProtect(9, 1), -1);
    int l = 0, t = 0, r = 0, bt = 0;
    EXPECT_EQ(used(9, &l, &t, &r, &bt), 0);

    ASSERT_EQ(attach(9, nullptr, "Sheet1", 0), 1);
    EXPECT_EQ(visible(9), 1);
    EXPECT_EQ(used(9, &l, &t, &r, &bt), 1);
    EXPECT_EQ(l + t + r + bt, 4);  // an empty sheet uses A1
    EXPECT_EQ(next(9), 0);         // one sheet: none after it
    copy(9, 1);
    copy(9, 1);
    EXPECT_EQ(count(9), 3);
    EXPECT_EQ(active(9), 1);
    EXPECT_EQ(next(9), 3);  // the latest copy
    EXPECT_EQ(active(9), 3);
    EXPECT_EQ(next(9), 0);
    select(9, 1);
    EXPECT_EQ(next(9), 2);
    EXPECT_EQ(isProtect(9, 4), -1);
    abort(9);
    EXPECT_EQ(count(9), -1);
}
