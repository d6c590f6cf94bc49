// CRecipeConditionTabPage: the "Condition" tab of a recipe linkage. One row per used import and
// export item: "Const" runs it on the period chosen in "Detail", "Trigger" on the edge of the HMI
// bit entered there. The rules are RecipeConditionModel's.
#pragma once
#include <QWidget>

#include "ui/pages/hub_model.h"
#include "ui/pages/recipe_condition_model.h"

class CGridCtrl;
class PageHost;
struct GridNotification;

class CRecipeConditionTabPage : public QWidget, public HubPage {
    Q_OBJECT
public:
    static constexpr int kGridId = 1081;

    explicit CRecipeConditionTabPage(PageHost& host, QWidget* parent = nullptr);

    void SetLinkage(CCRpc* linkage) override;
    // With `refresh` the rows are made again from the linkage; without, nothing changes.
    void Load(bool refresh) override;
    int Validate() override;
    void Store() override;

    void OnGridNotify(const GridNotification& message);
    // "Detail" of a row: a Const row's period through the scan-time dialog, a trigger row's bit
    // address through the address entry.
    void EditDetail(int row);
    CGridCtrl* Grid() const { return m_grid; }
    const RecipeConditionModel& Model() const { return m_model; }

private:
    void FillGrid();
    void FillRow(int row);
    void CollectRows();

    PageHost& m_host;
    RecipeConditionModel m_model;
    CGridCtrl* m_grid = nullptr;
};
