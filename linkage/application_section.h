// The [Application] section of a project's settings text: the version of the program that wrote
// it and the project options, written by the project save and applied line by line on open.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "linkage/project_options.h"

// Message shown when a project of a newer program is opened; %s is the file's version text.
inline constexpr std::string_view kNewerVersionMessage =
    "This TDX file cannot be open here. Please use %s version Telvium to open it.";
// One [Application] value line holds at most this many bytes of the code page before its CR LF.
inline constexpr size_t kApplicationLineLimit = 255;

// Our own version number, made from "1.00.21" (0x10021).
uint32_t GetVersionNumber();

// Writes "[Application]" and its thirteen lines in their fixed order. Path and name are UTF-8;
// a line that would pass kApplicationLineLimit in the code page is cut at a character boundary.
// 1 / 0 (a write failed).
int WriteApplicationSection(std::FILE* file, const ProjectOptions& options,
                            std::string_view projectPath, std::string_view projectName);

// What the reader found besides the options.
struct ApplicationSectionState {
    std::string versionText;  // the file's `Version` value
    uint32_t fileVersion = 0; // its number; 0 until read
};

// Applies one key line of the section (key and value as SplitKeyValue gives them) to `options`:
// 1 to read on, 0 when the file comes from a newer program (the message box has then been
// shown; clearing the project path is the caller's part). Unknown keys, and the path and name
// lines, change nothing. A decimal point value is also made the formatters' separator.
int ReadApplicationSection(std::string_view key, std::string_view value, ProjectOptions& options,
                           ApplicationSectionState& state);
