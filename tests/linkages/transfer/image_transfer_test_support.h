// The fixture of the image-transfer tests: the kind registered, a simulated HMI with its image
// service on loopback, the stand-in library pointed at that service, run control on the test
// clock with hand-fired timers, and recorded message boxes.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "run/run_control.h"
#include "run/telvium_app.h"
#include "bridges/imagelink/image_link_protocol.h"
#include "linkages/transfer/image_transfer_rpc.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/ui_hooks.h"
#include "tests/run/run_fixture.h"
#include "tests/support/linkage_items.h"
#include "tests/support/test_support.h"
#include "tools/hmisim/hmi_simulator.h"
#include "tools/hmisim/image_service.h"

namespace imagetest {

namespace fs = std::filesystem;
inline constexpr const char* kPassword = "1234";
inline constexpr uint32_t kWaitMs = 10000;

inline std::vector<uint8_t> FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The regular files of a folder (not its sub-folders), sorted by name.
inline std::vector<fs::path> FilesIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Whether the bytes are a whole 24-bit BMP as a picture viewer reads one: its header's file size,
// pixel offset and the rows its width and height need.
inline bool IsWholeBmp(const std::vector<uint8_t>& bytes)
{
    using imagelink::GetU16;
    using imagelink::GetU32;
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M')
        return false;
    const uint32_t width = GetU32(&bytes[18]), height = GetU32(&bytes[22]);
    const uint32_t rowBytes = (width * 3 + 3) & ~3u;
    return GetU32(&bytes[2]) == bytes.size() && GetU32(&bytes[10]) == 54 && GetU32(&bytes[14]) == 40 &&
           GetU16(&bytes[28]) == 24 && width > 0 && height > 0 && 54 + rowBytes * height == bytes.size();
}

// Recorded message boxes that a test can wait for: the transfer's end is reported from the
// library's thread.
class WaitingUiHooks : public platform::RecordingUiHooks {
public:
    // The library's thread may still be inside a box when the test ends: the hooks wait for it.
    ~WaitingUiHooks() override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        shown_.wait(lock, [&] { return inside_ == 0; });
    }
    int ShowMessage(const std::string& text, const std::string& caption, unsigned flags) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++inside_;
        }
        const int answer = RecordingUiHooks::ShowMessage(text, caption, flags);
        std::lock_guard<std::mutex> lock(mutex_);
        --inside_;
        ++shown_count_;
        shown_.notify_all();
        return answer;
    }
    bool WaitForMessages(size_t count, uint32_t ms)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return shown_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return shown_count_ >= count; });
    }
    void ClearAll()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Clear();
        shown_count_ = 0;
    }

private:
    std::mutex mutex_;
    std::condition_variable shown_;
    int inside_ = 0;
    size_t shown_count_ = 0;
};

class ImageTransferFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        registered_ = RegisterImageTransferLinkageKind() == 1;
        ASSERT_TRUE(registered_);
        platform::SetProgramFolder(testsupport::BinDir());
        sim.SetPassword(kPassword);
        ASSERT_TRUE(sim.Start());
        ASSERT_TRUE(images.Start());
        ::setenv(imagelink::kPortVariable, std::to_string(images.Port()).c_str(), 1);
    }
    void TearDown() override
    {
        run.reset();
        app.CloseProjectLinkages();
        images.Stop();
        sim.Stop();
        CHmi::SetLocalHostPortNum(CHmi::kDefaultPort);
        if (registered_)
            UnregisterImageTransferLinkageKind();
    }

    // The linkage "Images" with the HMI "Press" on the simulator, active in the application.
    CITRpc& AddLinkage()
    {
        auto owned = std::make_unique<CITRpc>();
        owned->SetActiveFlag(1);
        linkage = owned.get();
        hmi = linkage->AddHmi(linktest::LoopbackHmi("Press", sim.Port(), kPassword));
        app.AddLinkage(std::move(owned));
        return *linkage;
    }
    void AddImage(CHmi& node, int screen, int image, int elements)
    {
        auto info = std::make_unique<CRealImageInfo>();
        info->ScreenID = screen;
        info->ImageID = image;
        info->ElementCount = elements;
        node.AddRealImageInfo(std::move(info));
    }
    void AddGroup(const std::string& name, int method, int scanTime = 1000)
    {
        const int index = linkage->GetGroupCount();
        linkage->SetGroupName(index, name);
        linkage->SetGroupTrgMethod(index, method);
        linkage->SetGroupScanTime(index, scanTime);
    }
    CImageExport& AddExport(int list, const std::string& group, int screen, int image, const fs::path& folder,
                            const std::string& hmiName = "Press")
    {
        auto item = std::make_unique<CImageExport>();
        item->Usage = 1;
        item->Name = group;
        item->HMIName = hmiName;
        item->ScreenID = screen;
        item->ImageID = image;
        item->PathName = folder.string();
        char key[128];
        std::snprintf(key, sizeof key, "%s,%s,S=%d,E=%d", group.c_str(), hmiName.c_str(), screen, image);
        item->Key = key;
        CImageExport& raw = *item;
        linkage->AddExport(list, std::move(item));
        return raw;
    }

    CRunControl& MakeRun()
    {
        app.SetLocalHostPortNum(testsupport::FreeTcpPort());
        run = std::make_unique<CRunControl>(app, timers, &questions, &window);
        run->SetServerAddress("127.0.0.1");
        return *run;
    }
    // Run control made and the run started (its messages say why not).
    void StartRun()
    {
        MakeRun().RunLinkages();
        ASSERT_TRUE(run->IsRunning()) << (ui.Messages().empty() ? "" : ui.Messages().back().text);
    }
    // A folder of the test's own, made here.
    fs::path Folder(const std::string& name) const
    {
        const fs::path folder = dir.path() / name;
        fs::create_directories(folder);
        return folder;
    }
    // One tick of the kind; then the wait for the reads it started, so the next finds them in.
    void Tick()
    {
        timers.Fire(CRunControl::TimerIdOf(kLinkageImageTransfer));
        for (int i = 0; i < linkage->GetHmiCount(); ++i)
            linkage->GetHmi(i)->WaitCacheReady(kWaitMs);
    }
    // A round of ticks on a still clock: enough for a due group's reads and its transfer's
    // start, and never a second period.
    void TickRound()
    {
        for (int i = 0; i < 5; ++i)
            Tick();
    }
    // Waits for the message of a transfer's end, ticking meanwhile in case it is shown by a tick.
    bool AwaitMessages(size_t count)
    {
        for (int i = 0; i < 100; ++i) {
            if (ui.WaitForMessages(count, 100))
                return true;
            Tick();
        }
        return false;
    }
    // The callbacks' message texts so far.
    std::vector<std::string> MessageTexts() const
    {
        std::vector<std::string> out;
        for (const auto& message : ui.Messages())
            out.push_back(message.text);
        return out;
    }

    platform::FakeClock clock;
    platform::ScopedClock scopedClock{clock};
    WaitingUiHooks ui;
    platform::ScopedUiHooks scopedUi{ui};
    hmisim::HmiSimulator sim;
    hmisim::ImageService images;
    CTelviumApp app;
    runtest::ManualTimers timers;
    runtest::RecordingQuestions questions;
    runtest::RecordingWindow window;
    std::unique_ptr<CRunControl> run;
    testsupport::TempDir dir;
    CITRpc* linkage = nullptr;
    CHmi* hmi = nullptr;

private:
    bool registered_ = false;
};

} // namespace imagetest
