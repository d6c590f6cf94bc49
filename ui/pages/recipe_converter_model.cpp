/*
 * Lists the CSV files in the folders of used recipe exports and converts the ticked ones to binary
 * files beside them. List builds the rows, the caller ticks them through Rows or CheckAll, and
 * Convert walks them in order. A failed or declined row does not stop the pass; it is only
 * counted.
 */
#include "ui/pages/recipe_converter_model.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "core/text_helpers.h"
#include "core/text_table.h"
#include "linkages/transfer/recipe_file.h"
#include "linkages/transfer/recipe_rpc.h"
#include "platform/ui_hooks.h"

namespace {

// Used for comparing only; a row keeps the path in the spelling the folder gave.
std::string Lower(std::string text)
{
    return AsciiLower(text);
}

// Two sources would give one binary file: the second is not converted.
constexpr const char* kSameTargetText = "The file [%s] is not converted: [%s] was converted to [%s] already.";

} // namespace

RecipeConverterModel::RecipeConverterModel(TextSource texts) : m_texts(std::move(texts)) {}

std::string RecipeConverterModel::Text(int id) const
{
    return m_texts ? m_texts(id) : std::string(BuiltInText(id));
}

// Starts from an empty list, so earlier ticks are lost. The set of listed files spans all the
// linkages, so a folder named by several items gives its files once.
void RecipeConverterModel::List(const std::vector<CCRpc*>& linkages)
{
    m_rows.clear();
    std::set<std::string> listed;
    for (CCRpc* linkage : linkages) {
        auto* recipe = dynamic_cast<CRARpc*>(linkage);
        if (!recipe)
            continue;
        for (int i = 0; i < recipe->GetExportCount(); ++i) {
            const CRecipeExportItem* item = recipe->GetExportItem(i);
            if (!item || item->Usage != 1 || item->PathName.empty())
                continue;
            // With an error code the iterator does not throw: a missing folder, or a path that
            // names a file, ends the loop before its first turn.
            std::error_code ec;
            std::vector<std::string> files;
            for (std::filesystem::directory_iterator it(item->PathName, ec), end; !ec && it != end; it.increment(ec)) {
                const std::filesystem::path& path = it->path();
                // The file test keeps out a folder whose name ends in ".csv".
                if (Lower(path.extension().string()) == ".csv" && it->is_regular_file(ec))
                    files.push_back(path.string());
            }
            // A directory is read in no fixed order; sorting makes the rows the same each time. It
            // sorts within one folder, and the folders follow the item order.
            std::sort(files.begin(), files.end());
            for (const std::string& file : files)
                if (listed.insert(Lower(file)).second)
                    m_rows.push_back({false, file});
        }
    }
}

void RecipeConverterModel::CheckAll(bool checked)
{
    for (RecipeConvertRow& row : m_rows)
        row.checked = checked;
}

std::string RecipeConverterModel::TargetOf(const std::string& source)
{
    std::filesystem::path path(source);
    path.replace_extension(".rcp");
    return path.string();
}

// Each ticked row ends in exactly one of converted, declined or failed, so handled is their sum:
// two converted, one declined and one failed give 4.
RecipeConverterModel::Outcome RecipeConverterModel::Convert(bool overwriteAll, char separator,
                                                            const std::function<void(int)>& progress)
{
    Outcome outcome;
    // target -> the source that wrote it in this pass
    std::vector<std::pair<std::string, std::string>> written;
    platform::WaitCursor wait;
    for (const RecipeConvertRow& row : m_rows) {
        if (!row.checked)
            continue;
        const std::string target = TargetOf(row.source);
        const auto earlier = std::find_if(written.begin(), written.end(),
                                          [&](const auto& entry) { return entry.first == target; });
        std::error_code ec;
        // The order of the tests matters. A target already written in this pass is refused first,
        // even with overwriteAll, or the second source would replace the first one's result. The
        // question comes next and only for an existing target; any answer but Yes declines. The
        // conversion runs last.
        if (earlier != written.end()) {
            platform::Ui().ShowMessage(FormatText(kSameTargetText, {row.source, earlier->second, target}), "Error",
                                       platform::kMbIconError);
            ++outcome.failed;
        } else if (!overwriteAll && std::filesystem::exists(target, ec) &&
                   platform::Ui().ShowMessage(FormatText(Text(kOverwriteText), {target}), "Warning",
                                              platform::kMbYesNo | platform::kMbIconWarning) != platform::kIdYes) {
            ++outcome.declined;
        } else if (ConvertRecipeTextToBinary(row.source, target, separator) != 1) {
            platform::Ui().ShowMessage(FormatText(Text(kParseErrorText), {row.source}), "Error", platform::kMbIconError);
            ++outcome.failed;
        } else {
            // Only a successful conversion claims its target; after a failed or declined one a
            // later row may still write it.
            written.emplace_back(target, row.source);
            ++outcome.converted;
        }
        ++outcome.handled;
        if (progress)
            progress(outcome.handled);
    }
    return outcome;
}
