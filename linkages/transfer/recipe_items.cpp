// The recipe items' copy rules and path helpers.
#include "linkages/transfer/recipe_items.h"

#include "core/text_helpers.h"


// Copies a job's settings without its run state, hands out an export item's layout pairs with a
// bounds check, and splits its path at one shared point, so that folder plus file name gives back
// PathName.
RecipeItemBase::RecipeItemBase(const RecipeItemBase& other)
    : Usage(other.Usage), AutoRun(other.AutoRun), Name(other.Name), PathName(other.PathName),
      HMIName(other.HMIName), Address(other.Address), ReadCount(other.ReadCount), Controller(other.Controller),
      ControllerNumber(other.ControllerNumber), Type(other.Type), ScanTime(other.ScanTime), TrgMethod(other.TrgMethod)
{
}

int CRecipeExportItem::GetLenGroup(int index, int& length, int& group) const
{
    if (index < 0 || index >= GetLenGroupCount())
        return 0;
    length = m_lenGroups[static_cast<size_t>(index)].first;
    group = m_lenGroups[static_cast<size_t>(index)].second;
    return 1;
}

namespace {

// Where the name part of a path begins: after its last '/' or '\'.
size_t NameStart(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? 0 : slash + 1;
}

} // namespace

std::string CRecipeExportItem::GetPathExtension() const
{
    const size_t start = NameStart(PathName);
    const size_t dot = PathName.rfind('.');
    // A dot in the folder part is no extension: in "a.b/file" the dot at 1 lies before the name
    // start at 4, so the result is empty.
    if (dot == std::string::npos || dot < start)
        return {};
    return AsciiUpper(std::string_view(PathName).substr(dot + 1));
}

std::string CRecipeExportItem::GetPathFolder() const
{
    return PathName.substr(0, NameStart(PathName));
}

std::string CRecipeExportItem::GetPathFileName() const
{
    return PathName.substr(NameStart(PathName));
}
