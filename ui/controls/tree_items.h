// What the tree editors show, read from texts without a window: the grid's tree-cell option text
// and the group/item sections of a settings text.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// One item of a tree; parent is an index into the same list, -1 for a top-level item. Parents
// come before their children.
struct GridTreeItem {
    std::string key;
    std::string text;
    int image = 0;
    int selectedImage = 0;
    long long data = 0;
    int parent = -1;
};

// The option text of a tree cell: parts "key=text~image~selected image~data" joined by "|".
// Parts without "=", with an empty key, without "~" or without the three numbers are skipped;
// the first part with a key wins. Items come in ascending key order, each under the item whose
// key is its own without the last character (at the root when there is none).
std::vector<GridTreeItem> ParseTreeOptionText(std::string_view option);

// The keys of a section of a CR LF settings text (the section named with its brackets): lines
// starting with ";" are skipped, and the first line without "=" ends the section.
std::vector<std::string> GetIniSectionKeys(std::string_view text, std::string_view section);
