// Reads the settings text of a project (the current layout) into a new project: section lines
// make the linkages (through the linkage-kind registry) and their HMIs, key lines go to the
// object their section stands for, and every linkage hears OnLoaded at the end.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "linkage/application_section.h"
#include "linkage/hmi_layout_blocks.h"
#include "linkage/hmi_scheme.h"
#include "linkage/linkage_registry.h"
#include "core/text_cursor.h"

class CProject;

enum class ProjectTextRead {
    kOk,
    kRefused,           // a newer program wrote it (its message has been shown)
    kUnknownController, // a controller that the controller list does not know
    kDamaged,           // a line over the line limit, or a block or count past the end of the text
    kUnsafe,            // a linkage's setting that may not be used (Problem() is the user's message)
};

class ProjectReader {
public:
    // Reads into `project`, which should hold no linkages yet; its options are the ones the
    // file does not name. After anything but kOk the project holds what was read so far and is
    // to be thrown away.
    explicit ProjectReader(CProject& project) : m_project(project) {}

    ProjectTextRead Read(std::string_view text);
    // What went wrong, for the log (empty after kOk).
    const std::string& Problem() const { return m_problem; }

private:
    enum class Section { kNone, kApplication, kHmiLayout, kTag, kLinkage, kHmiScheme, kRealImageInfo };

    // Handles a section line; false stops the reading (m_result says why).
    bool OnSection(std::string_view name, TextCursor& cursor);
    bool OnKey(std::string_view key, std::string_view value, TextCursor& cursor);
    bool OnRealImageKey(std::string_view key, std::string_view value);
    bool Fail(ProjectTextRead result, std::string problem);

    CProject& m_project;
    ProjectTextRead m_result = ProjectTextRead::kOk;
    std::string m_problem;
    Section m_section = Section::kNone;
    std::string m_layoutSection;
    HmiLayoutState m_layout;
    ApplicationSectionState m_application;
    CCRpc* m_linkage = nullptr;
    const LinkageKindEntry* m_kind = nullptr;
    HmiSchemeReader m_hmiReader;
    // An [HMIScheme] section with no linkage to belong to is read into this node and dropped,
    // so that the blocks its keys announce are still stepped over.
    std::unique_ptr<CHmi> m_orphanHmi;
    CRealImageInfo* m_image = nullptr;
};
