// A linkage kind's project-file section in the tests: raw wide blocks as the files hold them,
// a section's key lines fed to the kind's reader, and the section the kind writes.
#pragma once
#include <string>

#include "core/settings_text.h"
#include "linkage/linkage_registry.h"
#include "tests/support/test_support.h"

namespace linktest {

// UTF-16LE bytes of an ASCII text with its zero unit, as a raw block holds them.
inline std::string Block(const std::string& ascii)
{
    std::string bytes;
    for (char c : ascii)
        bytes += c, bytes += '\0';
    bytes += '\0';
    bytes += '\0';
    return bytes;
}

// The block under its length line.
inline std::string BlockLine(const std::string& key, const std::string& ascii)
{
    return key + "=" + std::to_string(ascii.size() * 2 + 2) + "\r\n" + Block(ascii) + "\r\n";
}

// Feeds the key lines of a section text (after its head, up to the next section) to the reader.
template <typename Linkage> LinkageRead ReadSection(Linkage& linkage, const std::string& text, const std::string& head)
{
    TextCursor cursor(text);
    std::string line, key, value;
    bool inSection = false;
    while (ReadCrLfLine(cursor, line) == LineRead::kLine) {
        if (!line.empty() && line[0] == '[') {
            if (inSection)
                break;
            inSection = line == head;
            continue;
        }
        SplitKeyValue(line, key, value);
        if (const LinkageRead read = linkage.ReadSettingChecked(cursor, key, value); read != LinkageRead::kOk)
            return read;
    }
    return LinkageRead::kOk;
}

// The section as the kind writes it into a project file.
template <typename Linkage> std::string Written(Linkage& linkage)
{
    testsupport::FileCapture file;
    linkage.WriteSettings(file.get());
    return file.Bytes();
}

} // namespace linktest
