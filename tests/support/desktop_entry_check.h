// Reading desktop entries back as a desktop session would, written from the Desktop Entry rules
// and not from the program's writer: the keys of "[Desktop Entry]", a string value's escapes,
// and the Exec line split into its arguments. Also the system's own validator where installed,
// and an environment variable set for a scope (from the shared test support).
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/test_support.h"

namespace desktoptest {

using testsupport::ScopedEnv;

// A value of type string with its escapes undone (\s \n \t \r \\).
inline std::string UnescapeValue(const std::string& value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[++i]) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        default: out += '\\'; out += value[i]; break;
        }
    }
    return out;
}

// The keys of the "[Desktop Entry]" group as written (values still escaped).
inline std::map<std::string, std::string> ReadEntryKeys(const std::string& text)
{
    std::map<std::string, std::string> keys;
    std::istringstream lines(text);
    std::string line;
    bool inGroup = false;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        const size_t equals = line.find('=');
        if (inGroup && equals != std::string::npos)
            keys[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return keys;
}

// The arguments of an Exec value: string escapes undone first, then split at blanks outside
// double quotes, where a backslash escapes " ` $ and itself; "%%" is a literal percent. Any other
// field code, a bad escape or an open quote fails the test and gives what was read so far.
inline std::vector<std::string> SplitExec(const std::string& escaped)
{
    const std::string value = UnescapeValue(escaped);
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '%') {
            EXPECT_TRUE(i + 1 < value.size() && value[i + 1] == '%') << "a field code in " << value;
            current += '%';
            ++i;
            inArgument = true;
            continue;
        }
        if (quoted) {
            if (c == '\\') {
                const char next = i + 1 < value.size() ? value[i + 1] : '\0';
                EXPECT_NE(std::string("\"`$\\").find(next), std::string::npos) << "bad escape in " << value;
                current += next;
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                current += c;
            }
            continue;
        }
        if (c == ' ') {
            if (inArgument)
                arguments.push_back(current);
            current.clear();
            inArgument = false;
        } else if (c == '"') {
            quoted = true;
            inArgument = true;
        } else {
            EXPECT_EQ(std::string("\t\n'\\><~|&;$*?#()`").find(c), std::string::npos)
                << "an unquoted reserved character in " << value;
            current += c;
            inArgument = true;
        }
    }
    EXPECT_FALSE(quoted) << "an open quote in " << value;
    if (inArgument)
        arguments.push_back(current);
    return arguments;
}

// The system's validator of desktop entries, when installed.
inline std::string ValidatorPath()
{
    for (const char* path : {"/usr/bin/desktop-file-validate", "/usr/local/bin/desktop-file-validate"})
        if (::access(path, X_OK) == 0)
            return path;
    return {};
}

// Runs the validator on a file: its exit status is 0 and it printed nothing for a clean entry.
// False with what it said otherwise; true (and `ran` false) where it is not installed.
inline bool Validates(const std::filesystem::path& file, std::string& said, bool& ran)
{
    const std::string validator = ValidatorPath();
    ran = !validator.empty();
    said.clear();
    if (!ran)
        return true;
    std::string quoted = "'";
    for (char c : file.string())
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    const std::string command = validator + " " + quoted + " 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        said = "popen failed";
        return false;
    }
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        said.append(buffer, n);
    const int status = ::pclose(pipe);
    return status == 0 && said.empty();
}

} // namespace desktoptest
