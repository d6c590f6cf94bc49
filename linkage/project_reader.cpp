#include "linkage/project_reader.h"

#include "linkage/project.h"
#include "core/rpc_log.h"
#include "core/settings_text.h"
#include "core/text_helpers.h"

ProjectTextRead ProjectReader::Read(std::string_view text)
{
    TextCursor cursor(text);
    const SettingsWalk walk = WalkSettingsLines(
        cursor, [&](std::string_view name) { return OnSection(name, cursor); },
        [&](std::string_view key, std::string_view value) { return OnKey(key, value, cursor); });
    if (walk == SettingsWalk::kTooLong)
        Fail(ProjectTextRead::kDamaged, LongLineProblem(cursor));
    if (m_result != ProjectTextRead::kOk)
        return m_result;

    // A file may come from someone else: a setting that would act outside the program's own
    // work refuses it before anything uses it.
    CProject::LinkagePosition position = m_project.GetLinkageHeadPosition();
    while (position)
        if (CCRpc* linkage = m_project.GetNextLinkage(position))
            if (std::string refused = linkage->RefusedSetting(); !refused.empty()) {
                Fail(ProjectTextRead::kUnsafe, std::move(refused));
                return m_result;
            }
    position = m_project.GetLinkageHeadPosition();
    while (position)
        if (CCRpc* linkage = m_project.GetNextLinkage(position))
            linkage->OnLoaded();
    return ProjectTextRead::kOk;
}

bool ProjectReader::Fail(ProjectTextRead result, std::string problem)
{
    m_result = result;
    m_problem = std::move(problem);
    return false;
}

bool ProjectReader::OnSection(std::string_view name, TextCursor& cursor)
{
    if (name == "Application") {
        m_section = Section::kApplication;
    } else if (IsHmiLayoutSection(name)) {
        m_section = Section::kHmiLayout;
        m_layoutSection = name;
    } else if (name == "Tag") {
        m_section = Section::kTag;
    } else if (const LinkageKindEntry* kind = FindLinkageKind(name)) {
        std::unique_ptr<CCRpc> linkage = kind->create(m_project.GetLinkageCount());
        if (!linkage)
            return Fail(ProjectTextRead::kDamaged, "the linkage of [" + std::string(name) + "] could not be made");
        linkage->SetFileVersion(m_application.fileVersion);
        m_linkage = linkage.get();
        m_project.AddLinkage(std::move(linkage));
        m_kind = kind;
        m_section = Section::kLinkage;
    } else if (name == "HMIScheme") {
        m_section = Section::kHmiScheme;
        m_orphanHmi.reset();
        if (m_linkage) {
            m_hmiReader.SetHmi(m_linkage->AddHmi(std::make_unique<CHmi>()));
        } else {
            WriteRpcLog("Project open: an [HMIScheme] section before any linkage is skipped");
            m_orphanHmi = std::make_unique<CHmi>();
            m_hmiReader.SetHmi(m_orphanHmi.get());
        }
    } else if (name == "RealImageInfo") {
        // Its keys belong to the record its own HMIName line makes.
        m_section = Section::kRealImageInfo;
        m_image = nullptr;
    } else if (name == "SRAM_DATA") {
        // A counted block follows the section line at once; the section stays as it was.
        if (!SkipSramBlock(cursor))
            return Fail(ProjectTextRead::kDamaged, "an [SRAM_DATA] block runs past the end of the text");
    }
    // Any other name keeps the section before it: its key lines go where those went.
    return true;
}

bool ProjectReader::OnKey(std::string_view key, std::string_view value, TextCursor& cursor)
{
    switch (m_section) {
    case Section::kNone:
    case Section::kTag:
        return true;
    case Section::kApplication:
        if (!ReadApplicationSection(key, value, m_project.Options(), m_application))
            return Fail(ProjectTextRead::kRefused, "version " + m_application.versionText + " is newer than ours");
        if (key == "Version") {
            m_project.SetVersionText(m_application.versionText);
            m_hmiReader.SetFileVersion(m_application.fileVersion);
        }
        return true;
    case Section::kHmiLayout:
        if (!SkipHmiLayoutBlock(m_layoutSection, key, value, cursor, m_layout))
            return Fail(ProjectTextRead::kDamaged, "the block of " + std::string(key) + " in [" + m_layoutSection +
                                                       "] runs past the end of the text");
        return true;
    case Section::kLinkage:
        if (m_kind->read) {
            if (m_kind->read(*m_linkage, cursor, key, value) != LinkageRead::kOk)
                return Fail(ProjectTextRead::kDamaged, "the block of " + std::string(key) + " in [" + m_kind->section +
                                                           "] runs past the end of the text");
        } else {
            m_linkage->ReadSetting(cursor, key, value);
        }
        return true;
    case Section::kHmiScheme:
        switch (m_hmiReader.ReadKey(cursor, key, value)) {
        case HmiSchemeRead::kOk:
            return true;
        case HmiSchemeRead::kUnknownController:
            // A skipped section adds nothing, so its controllers need not be known.
            if (m_orphanHmi)
                return true;
            return Fail(ProjectTextRead::kUnknownController, "an [HMIScheme] names a controller the controller list does not know");
        case HmiSchemeRead::kDamaged:
            return Fail(ProjectTextRead::kDamaged, "the block of " + std::string(key) + " in [HMIScheme] runs past the end of the text");
        }
        return true;
    case Section::kRealImageInfo:
        return OnRealImageKey(key, value);
    }
    return true;
}

bool ProjectReader::OnRealImageKey(std::string_view key, std::string_view value)
{
    if (key == "HMIName") {
        m_image = nullptr;
        CHmi* hmi = m_linkage ? m_linkage->FindHmi(value) : nullptr;
        if (!hmi) {
            WriteRpcLog("Project open: [RealImageInfo] names HMI \"" + std::string(value) +
                        "\", which its linkage does not have; skipped");
            return true;
        }
        auto image = std::make_unique<CRealImageInfo>();
        m_image = image.get();
        hmi->AddRealImageInfo(std::move(image));
    } else if (key == "ScreenID" || key == "ImageID" || key == "ElementCount") {
        if (!m_image) {
            WriteRpcLog("Project open: [RealImageInfo] " + std::string(key) + " has no record; skipped");
            return true;
        }
        const int number = TextToInt(value);
        if (key == "ScreenID")
            m_image->ScreenID = number;
        else if (key == "ImageID")
            m_image->ImageID = number;
        else
            m_image->ElementCount = number;
    }
    return true;
}
