/*
 * Turns project options into key lines and back. Writing goes through all lines in one call, while
 * reading gets one line per call, with the version found so far carried in the caller's state. The
 * two sides are tied only by the key texts, so a key renamed in one must be renamed in the other.
 */
#include "linkage/application_section.h"

#include "core/settings_text.h"
#include "core/text_helpers.h"
#include "core/value_format.h"
#include "platform/folders.h"
#include "platform/text_encoding.h"
#include "platform/ui_hooks.h"

namespace {

int WriteLine(std::FILE* file, std::string_view key, std::string_view value)
{
    return WriteKeyLine(file, key, value, kApplicationLineLimit);
}

int WriteLine(std::FILE* file, std::string_view key, int value)
{
    return WriteKeyLine(file, key, value, kApplicationLineLimit);
}

} // namespace

uint32_t GetVersionNumber()
{
    // The file's Version value is parsed the same way, so the two numbers compare directly:
    // 0x10022 is newer than 0x10021.
    return ParseVersionNumber(platform::kVersionText, 16);
}

int WriteApplicationSection(std::FILE* file, const ProjectOptions& options,
                            std::string_view projectPath, std::string_view projectName)
{
    // The separators are written as the signed codes of their bytes.
    const int csv = static_cast<signed char>(options.CSVSeparator);
    const int point = static_cast<signed char>(options.DecimalPointSeparator);
    // Every line is tried: one that cannot be written (a path holding CR LF) must not cost the
    // options after it.
    int ok = WriteFileLine(file, "[Application]");
    // The &= still makes the call when ok is already 0, where && would skip it. It counts on
    // results of exactly 1 or 0.
    ok &= WriteLine(file, "Version", platform::kVersionText);
    ok &= WriteLine(file, "ProjectFilePath", projectPath);
    ok &= WriteLine(file, "ProjectName", projectName);
    ok &= WriteLine(file, "LocalHostPortNum", options.LocalHostPortNum);
    ok &= WriteLine(file, "NeedSynchro", options.NeedSynchro);
    ok &= WriteLine(file, "SyncFromRpc", options.SyncFromRpc);
    ok &= WriteLine(file, "SyncFromHMI", options.SyncFromHMI);
    ok &= WriteLine(file, "SyncTiming", options.SyncTiming);
    ok &= WriteLine(file, "SyncDay", options.SyncDay);
    ok &= WriteLine(file, "SyncHour", options.SyncHour);
    ok &= WriteLine(file, "SyncMinute", options.SyncMinute);
    ok &= WriteLine(file, "CSVSeparator", csv);
    ok &= WriteLine(file, "DecimalPointSeparator", point);
    return ok;
}

// Keys must match byte for byte, case included. A repeated key overwrites the earlier value, and
// an option without a line keeps what the caller had put there.
int ReadApplicationSection(std::string_view key, std::string_view value, ProjectOptions& options,
                           ApplicationSectionState& state)
{
    if (key == "Version") {
        // Both fields are filled before the comparison, so the caller can still tell the version
        // of a file that is refused.
        state.versionText.assign(value);
        state.fileVersion = ParseVersionNumber(value, 16);
        if (GetVersionNumber() < state.fileVersion) {
            const std::string_view message(kNewerVersionMessage);
            // The version text replaces the %s by hand. Without a %s, at is npos, the first substr
            // takes the whole message and nothing is appended.
            const size_t at = message.find("%s");
            std::string text(message.substr(0, at));
            if (at != std::string_view::npos)
                text.append(value).append(message.substr(at + 2));
            platform::Ui().ShowMessage(text, "Telvium", platform::kMbIconError);
            return 0;
        }
    } else if (key == "LocalHostPortNum") {
        options.LocalHostPortNum = static_cast<uint16_t>(TextToInt(value));
    } else if (key == "NeedSynchro") {
        options.NeedSynchro = TextToInt(value);
    } else if (key == "SyncFromRpc") {
        options.SyncFromRpc.assign(value);
    } else if (key == "SyncFromHMI") {
        options.SyncFromHMI.assign(value);
    } else if (key == "SyncTiming") {
        options.SyncTiming = TextToInt(value);
    } else if (key == "SyncDay") {
        options.SyncDay = TextToInt(value);
    } else if (key == "SyncHour") {
        options.SyncHour = TextToInt(value);
    } else if (key == "SyncMinute") {
        options.SyncMinute = TextToInt(value);
    } else if (key == "CSVSeparator") {
        // The mask turns the signed code back into its byte: 0xA0 is written as -96, and -96 &
        // 0xFF is 160, which is 0xA0 again.
        options.CSVSeparator = static_cast<char>(TextToInt(value) & 0xFF);
    } else if (key == "DecimalPointSeparator") {
        options.DecimalPointSeparator = static_cast<char>(TextToInt(value) & 0xFF);
        SetDecimalPointSeparator(options.DecimalPointSeparator);
    }
    return 1;
}
