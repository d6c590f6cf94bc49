// CGroupset and CImageExport: the scan groups of the image-transfer linkage and its image
// exports (a screen image of an HMI and the PC folder it goes to).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/event.h"

class CHmi;

// Trigger methods of a group, tested as bits.
inline constexpr int kGroupPeriodic = 0x10;
inline constexpr int kGroupOnTrigger = 0x20;

class CGroupset {
public:
    CGroupset() = default;
    // Copies the settings and the HMI pointers; the copy has an event of its own, set as the
    // source's is.
    CGroupset(const CGroupset& other);
    CGroupset& operator=(const CGroupset&) = delete;

    // Appends the node unless it is there already.
    void AddHmi(CHmi* hmi);

    std::vector<CHmi*> HMIs;     // not owned; rebuilt before every run
    std::string Name;
    int ScanTime = 5000;         // ms
    int TrgMethod = kGroupPeriodic;
    // Set while the group is due; manual reset.
    std::unique_ptr<platform::Event> Event = std::make_unique<platform::Event>(true, false);
    uint32_t StartTick = 0;
};

struct CImageExport {
    int Usage = 0;               // 1 = in use
    int Row = 0;                 // the settings page's row; not stored
    std::string Name = "Group1"; // the group it belongs to
    int ScreenID = 0;
    int ImageID = 0;
    std::string PathName;        // the PC folder (variable exports: the base folder)
    std::string HMIName;
    std::string Address = "None"; // variable exports: where the sub-folder name is
    int ReadCount = 1;           // variable exports: characters of the sub-folder name
    std::string Controller;
    // The settings page's: the controller Address is read through (0 the HMI's own memory, -1 not
    // known). Controllers of one driver share their names and texts; not stored.
    int ControllerNumber = -1;
    std::string ImageInfo;
    std::string Key;             // "%s,%s,S=%d,E=%d" of Name, HMIName, ScreenID, ImageID
};
