// Fills an HMI node from the panel's own project file (.qzm, .qzb, .qzs): its controllers with
// their driver modules, recipe flags, option limit, language names, one image record per image
// element of each screen, alarm texts and tag links. Everything else in the file is stepped over.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "hmi/hmi.h"
#include "linkage/hmi_layout_blocks.h"
#include "linkage/hmi_scheme.h"
#include "core/text_cursor.h"

// Panel projects before this version keep their tag links as counted records, later ones as a
// block of bytes (3.00.00.03 read as hexadecimal digits).
inline constexpr uint32_t kFirstTagBlockHmiVersion = 0x3000003;

enum class HmiImportRead {
    kOk,
    kUnknownController, // a controller that neither the controller list nor its ghost sections know
    kDamaged,           // a line over the line limit, or a block or count past the end of the text
};

// Reads an HMI project text into a node. The node is filled in place: controllers, language
// names, alarm rows and image records are appended, its tag items replaced.
class HmiProjectImporter {
public:
    explicit HmiProjectImporter(CHmi& hmi);

    HmiImportRead Read(std::string_view text);
    // What went wrong, for the log (empty after kOk).
    const std::string& Problem() const { return m_problem; }

private:
    enum class Section { kNone, kApplication, kLayout, kTag };

    bool OnSection(std::string_view name, TextCursor& cursor);
    bool OnKey(std::string_view key, std::string_view value, TextCursor& cursor);
    bool OnApplicationKey(std::string_view key, std::string_view value, TextCursor& cursor);
    bool OnLayoutKey(std::string_view key, std::string_view value, TextCursor& cursor);
    bool AddAlarmText(std::string_view key, std::string_view value, TextCursor& cursor);
    bool FromScheme(HmiSchemeRead read, std::string_view key);
    bool Fail(HmiImportRead result, std::string problem);

    CHmi& m_hmi;
    HmiSchemeReader m_controllers;
    HmiImportRead m_result = HmiImportRead::kOk;
    std::string m_problem;
    Section m_section = Section::kNone;
    std::string m_layoutSection;
    HmiLayoutState m_layout;
    uint32_t m_version = 0;
    int32_t m_screenId = 0;
    int32_t m_elementOrdinal = 0;
    int32_t m_imageOrdinal = 0;
    uint16_t m_elementType = 0;
};

// The import of a file. 1 when the whole file was read into the node; 0 otherwise, with the node
// left exactly as it was. An empty path, a path of 260 characters or more and a file that cannot
// be read or unpacked show the project open's messages; a damaged text shows "Open File Fail!";
// an unknown controller is only logged. Shows the wait cursor while it works.
int ImportHmiProject(const std::filesystem::path& path, CHmi& hmi);
// The same on the unpacked, unscrambled text, without messages.
HmiImportRead ImportHmiProjectText(std::string_view text, CHmi& hmi, std::string* problem = nullptr);

// The message of a failed upload, shown after the upload's own.
inline constexpr std::string_view kTransferFailText = "Transfer from Tovra-HMI fail !";

// The upload route: fetches the panel's project from the HMI into a new temp file ("SaveQZM...")
// in the private temp folder, imports it into the node and removes the file whatever happened.
// 1 when imported; 0 when the upload failed (its messages, then kTransferFailText) or the import
// failed (its own messages), the node then left as it was. `projectName` gets the panel's name
// for its project when it gives one.
int UploadAndImportHmiProject(const std::string& ip, uint16_t port, const std::string& password, CHmi& hmi,
                              std::string& projectName);
