/*
 * Fills an HMI node from a panel project text: language names, recipe switches, real images, alarm
 * texts, controllers and tag links. A line walker hands section and key lines to the importer,
 * whose handlers either read the raw block behind a line or step over it, all moving one shared
 * cursor. A handler that fails records the result and a problem text and returns false. The text
 * is read twice, first into a scratch node, and the real node is touched only after that trial
 * succeeded. Around this, the file and upload entry points add the log, the message boxes and the
 * temporary file.
 */
#include "linkage/hmi_project_import.h"

#include <memory>

#include "hmi/hmi_project_upload.h"
#include "linkage/project.h"
#include "core/file_helpers.h"
#include "core/rpc_log.h"
#include "core/settings_text.h"
#include "core/text_helpers.h"
#include "platform/ui_hooks.h"

namespace {

// A UTF-16 text of `count` bytes after its length line, and the CR LF after it. A count of 0
// (an empty text) leaves just the CR LF.
bool ReadWideText(TextCursor& cursor, long long count, std::string& text)
{
    if (count == 0) {
        text.clear();
        return cursor.Skip(2);
    }
    return ReadWideBlock(cursor, count, text);
}

} // namespace

HmiProjectImporter::HmiProjectImporter(CHmi& hmi) : m_hmi(hmi)
{
    // The node is passed on by address, so it has to outlive the importer.
    m_controllers.SetHmi(&hmi);
    m_controllers.SetNameFixUps(true);
}

// Always returns false, so that a handler can record the failure and leave in one statement.
bool HmiProjectImporter::Fail(HmiImportRead result, std::string problem)
{
    m_result = result;
    m_problem = std::move(problem);
    return false;
}

HmiImportRead HmiProjectImporter::Read(std::string_view text)
{
    TextCursor cursor(text);
    // Both callbacks hold the walker's own cursor by reference: when a handler consumes a block,
    // the walker goes on behind it. Nothing is reset before the walk, so each text needs a new
    // importer, as ImportHmiProjectText makes one for each of its reads.
    const SettingsWalk walk = WalkSettingsLines(
        cursor, [&](std::string_view name) { return OnSection(name, cursor); },
        [&](std::string_view key, std::string_view value) { return OnKey(key, value, cursor); });
    // The walker itself finds an overlong line, without a handler to record it, so the failure is
    // set here.
    if (walk == SettingsWalk::kTooLong)
        Fail(HmiImportRead::kDamaged, LongLineProblem(cursor));
    return m_result;
}

bool HmiProjectImporter::OnSection(std::string_view name, TextCursor& cursor)
{
    if (name == "Application") {
        m_section = Section::kApplication;
    } else if (IsHmiLayoutSection(name)) {
        m_section = Section::kLayout;
        m_layoutSection = name;
        // Elements are counted per screen: the first [Element] after a [Screen] line becomes
        // number 1. The image count restarts later, at the screen's ID key.
        if (name == "Screen") {
            m_screenId = 0;
            m_elementOrdinal = 0;
        } else if (name == "Element") {
            ++m_elementOrdinal;
        }
    } else if (name == "Tag") {
        m_section = Section::kTag;
    } else if (name == "SRAM_DATA") {
        // The section stays as it was.
        if (!SkipSramBlock(cursor))
            return Fail(HmiImportRead::kDamaged, "an [SRAM_DATA] block runs past the end of the text");
    } else {
        // Keys of sections we do not know are not ours to read.
        m_section = Section::kNone;
    }
    return true;
}

bool HmiProjectImporter::FromScheme(HmiSchemeRead read, std::string_view key)
{
    // An unknown controller keeps a result of its own because ImportHmiProject shows its message
    // box only for a damaged text.
    switch (read) {
    case HmiSchemeRead::kOk:
        return true;
    case HmiSchemeRead::kUnknownController:
        return Fail(HmiImportRead::kUnknownController, "a controller the controller list does not know");
    case HmiSchemeRead::kDamaged:
        break;
    }
    return Fail(HmiImportRead::kDamaged, "the block of " + std::string(key) + " runs past the end of the text");
}

bool HmiProjectImporter::OnKey(std::string_view key, std::string_view value, TextCursor& cursor)
{
    switch (m_section) {
    case Section::kNone:
        return true;
    case Section::kApplication:
        return OnApplicationKey(key, value, cursor);
    case Section::kLayout:
        return OnLayoutKey(key, value, cursor);
    case Section::kTag:
        if (key == "TagLinkCount")
            RebuildTagLinkList(m_hmi);
        else if (key == "LinkSize")
            return FromScheme(ReadTagLinksAt(m_hmi, cursor, value, m_version < kFirstTagBlockHmiVersion), key);
        return true;
    }
    return true;
}

bool HmiProjectImporter::OnApplicationKey(std::string_view key, std::string_view value, TextCursor& cursor)
{
    if (key == "Version") {
        m_version = ParseVersionNumber(value, 16);
    } else if (key.starts_with("CommOptLimitEnable")) {
        // Matched by prefix, so a key with something after this name sets the limit too, and the
        // last one read wins.
        m_hmi.SetOptLimit(TextToInt(value));
    } else if (HmiSchemeReader::IsControllerKey(key)) {
        // Has to be asked before the skip below, which accepts a key it does not know without
        // moving and would pass over a controller unnoticed.
        return FromScheme(m_controllers.ReadKey(cursor, key, value), key);
    } else if (!SkipHmiApplicationBlock(key, value, cursor)) {
        return Fail(HmiImportRead::kDamaged, "the block of " + std::string(key) + " runs past the end of the text");
    }
    return true;
}

bool HmiProjectImporter::OnLayoutKey(std::string_view key, std::string_view value, TextCursor& cursor)
{
    // Keys whose content is wanted are tested first and return; the rest falls through to the
    // general skip. That skip also knows the language name and alarm text lengths, so testing them
    // after it would lose the texts.
    const std::string_view section = m_layoutSection;
    if (section == "Multi-Language" && key.starts_with("wLanguageNameLen")) {
        std::string name;
        if (!ReadWideText(cursor, TextToInt(value), name))
            return Fail(HmiImportRead::kDamaged, "the language name of " + std::string(key) + " runs past the end of the text");
        // AddAlarmText sizes its rows by the number of languages, so the names have to be in the
        // node before the alarms are read.
        m_hmi.AddLanguageName(name);
        return true;
    }
    if (section == "Recipe" && key == "EnableRcp") {
        m_hmi.SetEnableRcp(TextToInt(value));
        return true;
    }
    if (section == "Recipe32" && key == "EnableRcp32") {
        m_hmi.SetEnableRcp32(TextToInt(value));
        return true;
    }
    if (section == "Screen" && key == "ID") {
        m_screenId = TextToInt(value);
        m_imageOrdinal = 0;
        return true;
    }
    if (section == "Element" && key == "Type") {
        // Kept for the SubType key, which is judged by the last Type read; Type therefore has to
        // come first within an element.
        m_elementType = static_cast<uint16_t>(TextToInt(value));
        return true;
    }
    if (section == "Element" && key == "SubType") {
        // Elements of type 7 and subtype 7 are the screen's real images.
        if (m_elementType == 7 && TextToInt(value) == 7) {
            auto image = std::make_unique<CRealImageInfo>();
            // If the third element on the screen with ID 5 is its first real image, the entry gets
            // screen 5, image 1 and element count 3.
            image->ScreenID = m_screenId;
            image->ImageID = ++m_imageOrdinal;
            image->ElementCount = m_elementOrdinal;
            m_hmi.AddRealImageInfo(std::move(image));
        }
        return true;
    }
    if (section == "Alarm" && key.starts_with("wMessageLen"))
        return AddAlarmText(key, value, cursor);
    if (!SkipHmiLayoutBlock(section, key, value, cursor, m_layout))
        return Fail(HmiImportRead::kDamaged, "the block of " + std::string(key) + " in [" + m_layoutSection +
                                                 "] runs past the end of the text");
    return true;
}

bool HmiProjectImporter::AddAlarmText(std::string_view key, std::string_view value, TextCursor& cursor)
{
    std::string message;
    // The block is read before anything is decided about it, so the cursor is past it even when
    // the text is then dropped.
    if (!ReadWideText(cursor, TextToInt(value), message))
        return Fail(HmiImportRead::kDamaged, "the alarm text of " + std::string(key) + " runs past the end of the text");
    if (message.empty())
        return true;
    // The key ends with the language's number in three digits.
    const int language = TextToInt(key.substr(key.size() >= 3 ? key.size() - 3 : 0));
    auto row = std::make_unique<CAlarmItem>();
    // Each text gets a row of its own with one slot per language, at least one, preset to a blank.
    // With three languages, wMessageLen002 fills the last slot and leaves the other two blank.
    row->texts.assign(static_cast<size_t>(std::max(m_hmi.GetLanguageCount(), 1)), " ");
    // Languages count from 0, so three of them allow 0 to 2. A number beyond that is logged and
    // the import goes on; it does not make the text damaged.
    if (language < 0 || static_cast<size_t>(language) >= row->texts.size()) {
        WriteRpcLog("HMI project import: " + std::string(key) + " names language " + std::to_string(language) +
                    ", which the panel does not have; the text is skipped");
        return true;
    }
    row->texts[static_cast<size_t>(language)] = message;
    m_hmi.AddAlarmItem(std::move(row));
    return true;
}

HmiImportRead ImportHmiProjectText(std::string_view text, CHmi& hmi, std::string* problem)
{
    // A trial read into a scratch node first, so that a text that fails half-way leaves the
    // node as it was. Where the reading goes does not depend on what the node holds, so the
    // second read succeeds as the first did.
    {
        // The inner block frees the scratch node before the real read starts, so the two are never
        // filled side by side.
        CHmi scratch;
        HmiProjectImporter trial(scratch);
        const HmiImportRead result = trial.Read(text);
        if (result != HmiImportRead::kOk) {
            if (problem)
                *problem = trial.Problem();
            return result;
        }
    }
    HmiProjectImporter importer(hmi);
    const HmiImportRead result = importer.Read(text);
    if (problem)
        *problem = importer.Problem();
    return result;
}

int ImportHmiProject(const std::filesystem::path& path, CHmi& hmi)
{
    platform::WaitCursor wait;
    std::string text;
    if (!CProject::ReadCheckedProjectFile(path, text))
        return 0;
    std::string problem;
    const HmiImportRead result = ImportHmiProjectText(text, hmi, &problem);
    if (result == HmiImportRead::kOk)
        return 1;
    // The log gets the exact problem for every failed read; the message box below gives only the
    // general text.
    WriteRpcLog("HMI project import: " + path.string() + " not imported: " + problem);
    if (result == HmiImportRead::kDamaged)
        platform::Ui().ShowMessage(std::string(CProject::kOpenFailMessage), "Error", platform::kMbIconError);
    return 0;
}

int UploadAndImportHmiProject(const std::string& ip, uint16_t port, const std::string& password, CHmi& hmi,
                              std::string& projectName)
{
    const std::filesystem::path temp = MakeTempFile("SaveQZM");
    // The upload gets a copy of the name, so the caller's name changes only once the import has
    // succeeded too.
    std::string name = projectName;
    // Without a temporary file the upload is not tried, and both cases end in the same message.
    const bool uploaded = !temp.empty() && UploadHmiProjectFile(ip, port, password, temp, name) == UploadResult::kOk;
    if (!uploaded) {
        std::error_code ec;
        // The overload with an error code does not throw, so a file that cannot be deleted does
        // not hide the transfer failure.
        if (!temp.empty())
            std::filesystem::remove(temp, ec);
        platform::Ui().ShowMessage(std::string(kTransferFailText), "Error", platform::kMbIconError);
        return 0;
    }
    const int imported = ImportHmiProject(temp, hmi);
    std::error_code ec;
    // Removed only after the import has read it, and whether or not that import succeeded.
    std::filesystem::remove(temp, ec);
    if (imported)
        projectName = name;
    return imported;
}
