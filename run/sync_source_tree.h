// The clock-source choices of time synchronisation as a tree: the PC under "Telvium", then
// each active linkage with its HMIs; and which node the current source (group, item) names.
#pragma once
#include <string>
#include <vector>

class CTelviumApp;

struct SyncSourceTree {
    struct Linkage {
        std::string name;
        int kind = 0;
        std::vector<std::string> hmis;
    };
    std::vector<Linkage> linkages; // active ones only, in project order
    bool pcSelected = false;
    int selectedLinkage = -1;      // with selectedHmi: the HMI node the source names
    int selectedHmi = -1;

    // Exact matches: group "Telvium" and item "PC" pick the PC; group = linkage name and item =
    // HMI name pick that HMI (a later match replaces an earlier one).
    static SyncSourceTree Build(const CTelviumApp& app, const std::string& group, const std::string& item);
};
