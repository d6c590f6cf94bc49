// The recipe kind's registration: its section with the project reader, and its part in a run
// (Run's conversion step, the runner, the tick's job, resume and stop) with run control.
#include <ctime>

#include "linkages/transfer/recipe_rpc.h"

namespace {

CRARpc& Recipe(CCRpc& linkage)
{
    return static_cast<CRARpc&>(linkage);
}

LinkageRunEntry RecipeRunEntry()
{
    LinkageRunEntry entry;
    entry.beforeRun = [](CCRpc& linkage, LinkageRunContext& context) {
        CRARpc& recipe = Recipe(linkage);
        // Options may have changed the separator since the last run.
        recipe.SetCsvSeparator(context.CsvSeparator());
        recipe.SetRunStartTime(std::time(nullptr));
        if (recipe.HasUsedExportItem() != 1)
            return 1;
        if (recipe.GetExportMode() == 2)
            return context.ShowRecipeTranslation(linkage) ? 1 : 0;
        if (recipe.GetExportMode() == 1)
            return recipe.ConvertExportCsvFiles();
        return 1;
    };
    entry.run = [](CCRpc& linkage, LinkageRunContext& context) {
        CRARpc& recipe = Recipe(linkage);
        if (recipe.PrepareRun() != 1)
            return 0;
        recipe.RestartScanTimers();
        recipe.StartAutoRunItems();
        context.StartRunCount(linkage);
        return context.StartRunning(linkage);
    };
    entry.job = [](CCRpc& linkage, LinkageRunContext&) {
        CRARpc& recipe = Recipe(linkage);
        recipe.RunTransfers(recipe.GetWordBuffer(), recipe.GetWordBufferSize());
        return TickOutcome::kGoOn;
    };
    entry.resume = [](CCRpc& linkage, LinkageRunContext&) { Recipe(linkage).RestartScanTimers(); };
    entry.stop = [](CCRpc& linkage, LinkageRunContext&) { Recipe(linkage).DeleteTempRcpFiles(); };
    return entry;
}

} // namespace

int RegisterRecipeLinkageKind()
{
    const int section = RegisterLinkageKind(
        {std::string(CRARpc::kSectionName), [](int /*place*/) { return std::unique_ptr<CCRpc>(std::make_unique<CRARpc>()); },
         [](CCRpc& linkage, TextCursor& cursor, std::string_view key, std::string_view value) {
             return Recipe(linkage).ReadSettingChecked(cursor, key, value);
         }});
    const int run = RegisterLinkageRun(kLinkageRecipe, RecipeRunEntry());
    return section == 1 && run == 1 ? 1 : 0;
}
