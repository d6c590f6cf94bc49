// The [HMIScheme] section of a project: one per HMI of a linkage, with the node's connection
// settings, language names, controllers and tag links. The writer, and the reader that applies
// the section's key lines to the node the project reader made for it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string_view>

#include "hmi/controller_entry.h"
#include "hmi/hmi.h"
#include "core/text_cursor.h"

inline constexpr std::string_view kHmiSchemeHead = "[HMIScheme]";
// The key lines of the section were formatted into a buffer of this many bytes (NUL included).
inline constexpr size_t kHmiSchemeLineBuffer = 260;
// Project files up to this version keep their tag links as counted records, later ones as a
// block of bytes.
inline constexpr uint32_t kLastTagRecordVersion = 0x10016;

// Writes the section head and the node's lines. 1, or 0 when a write failed.
int WriteHmiScheme(std::FILE* file, const CHmi& hmi);

enum class HmiSchemeRead {
    kOk,
    kUnknownController, // a controller that the controller list does not know: the open fails
    kDamaged,           // a raw block that the text does not hold: read no further
};

// Replaces the node's tag items and sets its tag-link list to "Internal Memory" and the comm name
// of each of its controllers.
void RebuildTagLinkList(CHmi& hmi);
// Reads the node's tag links at the cursor: `sizeText` counted 564-byte records (`records`) or a
// block of that many bytes. kDamaged, without moving, when the text holds fewer.
HmiSchemeRead ReadTagLinksAt(CHmi& hmi, TextCursor& cursor, std::string_view sizeText, bool records);

// Applies the key lines of [HMIScheme] sections. The reading state (the node being filled and
// the controller entry open between its ControllerSection and CommOptEnable lines) lasts for the
// whole project text.
class HmiSchemeReader {
public:
    explicit HmiSchemeReader(uint32_t fileVersion = 0) : m_fileVersion(fileVersion) {}

    void SetFileVersion(uint32_t version) { m_fileVersion = version; }
    // Controllers stored under names that the editor once misspelt are added under the names
    // the controller list uses now ("Computer Link", "Allen Bradly"): on for HMI project files
    // and older projects.
    void SetNameFixUps(bool on) { m_nameFixUps = on; }
    // The keys that fill and close controller entries (CommName, ControllerSection, ...,
    // CommOptEnable), compared as prefixes.
    static bool IsControllerKey(std::string_view key);
    // The node that the following key lines go to (nullptr: they are ignored).
    void SetHmi(CHmi* hmi);
    CHmi* GetHmi() const { return m_hmi; }

    // One key line; the cursor stands just after it, and a key that announces a raw block (a
    // language name, tag links) moves it past the block.
    HmiSchemeRead ReadKey(TextCursor& cursor, std::string_view key, std::string_view value);

private:
    HmiSchemeRead CloseEntry();
    // PLCIP / PLCPort after the line that closed their entry: for the controller of that number.
    void SetNetworkField(std::string_view key, std::string_view prefix, uint32_t value);

    uint32_t m_fileVersion;
    bool m_nameFixUps = false;
    CHmi* m_hmi = nullptr;
    std::optional<CONTROLLERENTRY> m_entry;
    std::optional<int> m_entryNumber;        // the number behind the open entry's ControllerSection key
    std::map<int, int> m_controllerByNumber; // key number -> index of the controller added for it
};
