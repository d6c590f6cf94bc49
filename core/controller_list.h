// The controller list (ControllerList.ini beside the drivers): which driver module serves each
// controller family and model, and the mappings of names that older projects stored.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

// The file name inside the program's "Controller" folder.
inline constexpr std::string_view kControllerListFile = "ControllerList.ini";
// Sections that map the names of older projects to current ones (field 0 is the new name).
inline constexpr std::string_view kGhostSectionHead = "[#GhostSection#]";
inline constexpr std::string_view kGhostControllerHead = "[#GhostController#]";

// Reads the whole list into the process-wide holder (converted from the code page). A file that
// cannot be opened gives 0 and keeps the text held before; once it is open the old text is
// dropped, and a read that stops short leaves no text held (0). 1 when every byte was read.
// Loaded once at start-up, before any worker thread runs.
int LoadControllerList(const std::filesystem::path& path);
// The loaded text, nullptr when none is loaded.
const char* GetControllerList();
void FreeControllerList();

// Field `field` of the value of `key` in the section found by the first occurrence of `section`
// anywhere in `text` (callers pass "[name]" or the bare name). The lines after that occurrence
// are searched, each ended by CR LF, up to a line like "[END]"; the key compares exactly. Fields
// are separated by ','; an index past the last field gives the last one. 1 and `field` copied
// unchanged, else 0 (also for a null text).
int GetIniField(const char* text, std::string_view section, std::string_view key, int field, std::string& out);

// Finds a stored controller in the list: under its section; else under the section that
// "[#GhostSection#]" maps its section to; else, under that section, as the name that
// "[#GhostController#]" maps its name to. 1 with `section` and `name` set to the names found;
// 0, both unchanged, when the list does not know the controller (or no list is given).
int ResolveListController(const char* text, std::string& section, std::string& name);
