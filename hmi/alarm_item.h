// CAlarmItem: one alarm text row of an HMI, the message in each of the panel's languages.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct CAlarmItem {
    int32_t index = -1;             // the row's alarm number; -1 until one is given
    std::vector<std::string> texts; // one text per language of the HMI
    uint32_t enabled = 1;
    uint32_t inUse = 1;             // a node copy takes only rows in use
    uint32_t reserved = 0;

    // The text for that language, nullptr past the end.
    const std::string* GetText(uint8_t language) const { return language < texts.size() ? &texts[language] : nullptr; }
};
