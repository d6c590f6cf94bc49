// The transfer cycle on its own: which exports become requests, the folder names read from HMI
// memory, HMIs kept out of the run, and the read cells of the linkage's descriptors.
#include <cstring>

#include "tests/linkages/transfer/image_transfer_test_support.h"
#include "tests/support/linkage_items.h"

using namespace std::string_literals;

namespace imagetest {
namespace {

class ImageTransferCycle : public ImageTransferFixture {
protected:
    void SetUp() override
    {
        ImageTransferFixture::SetUp();
        AddLinkage();
        AddImage(*hmi, 2, 1, 6);
        AddGroup("Group1", kGroupPeriodic);
        ASSERT_EQ(hmi->LoadImageTransfer(), 1);
    }
    // The groups' events set as a due group's would be.
    void Due()
    {
        for (int i = 0; i < linkage->GetGroupCount(); ++i)
            linkage->GetGroupAt(i)->Event->Set();
    }
    // Runs one cycle; true when it started a transfer, which is then waited for. Told by the
    // image service's requests: a transfer may be over before the cycle returns.
    bool Cycle()
    {
        const size_t before = images.Requests().size();
        linkage->TransferCycle(linkage->GetWordBuffer(), linkage->GetWordBufferSize());
        EXPECT_TRUE(hmi->WaitImageTransferDone(kWaitMs));
        return images.Requests().size() > before;
    }
};

TEST_F(ImageTransferCycle, FolderNamesFromHmiMemoryStayInsideTheBaseFolder)
{
    const fs::path base = dir.path() / "Lines";
    for (const char* folder : {"Line1", "a/b", "Li", "ne"})
        fs::create_directories(base / folder);
    linkage->SetExportMode(kVariableExports);
    CImageExport& item = AddExport(kVariableExports, "Group1", 2, 1, base);
    linktest::AddMemoryItem(*linkage, "Press", item.Key, 0, "Press:W8[CHAR|$100]");
    ASSERT_EQ(linkage->PrepareRun(), 1);
    ASSERT_EQ(linkage->GetWordBufferSize(), 4u);

    struct Case {
        std::string name;    // the bytes in HMI memory
        const char* base;    // the export's folder, relative to the test's
        const char* landsIn; // where the picture goes; nullptr: nowhere
    };
    const std::vector<Case> cases = {
        {"Line1", "Lines", "Lines/Line1"},
        {"Line1", "Lines/", "Lines/Line1"},
        {"Line1\0\0"s, "Lines", "Lines/Line1"},
        {"..", "Lines", nullptr},
        {".", "Lines", nullptr},
        {"a/b", "Lines", nullptr},
        {"a\\b", "Lines", nullptr},
        {"Li:ne", "Lines", nullptr},
        {"Li*", "Lines", nullptr},
        {"\x01Line1", "Lines", nullptr},
        {"", "Lines", nullptr},
        {"Nowhere", "Lines", nullptr}, // no such folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        item.PathName = (dir.path() / c.base).string();
        if (std::string(c.base).back() == '/')
            item.PathName += '/';
        uint8_t bytes[8] = {};
        std::memcpy(bytes, c.name.data(), std::min(c.name.size(), sizeof bytes));
        std::memcpy(linkage->GetWordBuffer(), bytes, sizeof bytes);
        Due();
        const size_t before = images.Requests().size();
        EXPECT_EQ(Cycle(), c.landsIn != nullptr);
        EXPECT_FALSE(linkage->GetGroupAt(0)->Event->IsSet()); // served in every case
        if (!c.landsIn) {
            EXPECT_EQ(images.Requests().size(), before);
            continue;
        }
        const auto files = FilesIn(dir.path() / c.landsIn);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(FileBytes(files[0]), images.Picture(2));
        fs::remove(files[0]);
    }
    // Nothing ever landed above or beside the base folder.
    EXPECT_TRUE(FilesIn(dir.path()).empty());
    EXPECT_TRUE(FilesIn(base).empty());
}

TEST_F(ImageTransferCycle, ExportsThatCannotBeRequestedAreSkipped)
{
    const fs::path folder = Folder("Shots");
    CHmi* spare = linkage->AddHmi(std::make_unique<CHmi>());
    spare->SetName("Spare");
    spare->SetIPAddress("127.0.0.1");
    spare->SetEnableConnect(0);
    AddImage(*spare, 2, 1, 6);
    ASSERT_EQ(spare->LoadImageTransfer(), 1);
    AddExport(kFixedExports, "Group1", 2, 1, folder, "Spare");                 // HMI kept out of the run
    AddExport(kFixedExports, "Group1", 5, 1, folder);                          // no screen-image record
    AddExport(kFixedExports, "Group1", 2, 1, dir.path() / "Missing");          // no such folder
    AddExport(kFixedExports, "Group1", 2, 1, folder / std::string(250, 'x')); // longer than a request holds
    CImageExport& unused = AddExport(kFixedExports, "Group1", 2, 1, folder);
    unused.Usage = 0;
    ASSERT_EQ(linkage->PrepareRun(), 1);
    Due();
    EXPECT_FALSE(Cycle());
    EXPECT_TRUE(spare->IsImageTransferDone());
    EXPECT_EQ(spare->GetQueuedImageCount(), 0);
    EXPECT_EQ(hmi->GetQueuedImageCount(), 0);
    EXPECT_TRUE(images.Requests().empty());
    EXPECT_FALSE(linkage->GetGroupAt(0)->Event->IsSet());

    // A usable export in two due groups is requested once for each.
    AddGroup("Group2", kGroupPeriodic);
    unused.Usage = 1;
    Due();
    EXPECT_TRUE(Cycle());
    EXPECT_EQ(images.Requests().size(), 2u);
    EXPECT_EQ(FilesIn(folder).size(), 2u);

    // A disconnected HMI, or one still transferring, gets nothing new.
    hmi->SetDisconnected(1);
    Due();
    EXPECT_FALSE(Cycle());
    EXPECT_EQ(hmi->GetQueuedImageCount(), 0);
}

TEST_F(ImageTransferCycle, DescriptorCells)
{
    struct Case {
        const char* descriptor;
        bool made;
        uint32_t words;
        uint8_t format;
        bool condition;
    };
    const Case cases[] = {
        {"Press:W5[CHAR|$100]", true, 3, kFormatChar, false},
        {"Press:W[$100]", true, 1, kFormatUnsigned, false},
        {"Press:W[SIGNED|$100]>=10", true, 1, kFormatSigned, true},
        {"Press:B[RISING EDGE|$M10.0]", true, 1, kConditionRising, true},
        {"Press:W[SIGNED|$100]=1X", false, 0, 0, false},
        {"Press:W123456[CHAR|$100]", false, 0, 0, false}, // "[" too far in
        {"Press:W0[CHAR|$100]", false, 0, 0, false},
        {"Press:W9x[CHAR|$100]", false, 0, 0, false},
        {"Press:W[CHAR|$100", false, 0, 0, false},
        {"Other:W[CHAR|$100]", false, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.descriptor);
        CHmi* owner = nullptr;
        const std::unique_ptr<tagXCell> cell = linkage->ParseItemDescriptor(c.descriptor, owner);
        ASSERT_EQ(cell != nullptr, c.made);
        if (!cell)
            continue;
        EXPECT_EQ(owner, hmi);
        EXPECT_EQ(CellWordCount(*cell), c.words);
        EXPECT_EQ(cell->conditionKind, c.format);
        EXPECT_EQ(cell->condition != nullptr, c.condition);
        EXPECT_EQ(cell->cellName, "R1C1");
    }
}

} // namespace
} // namespace imagetest
