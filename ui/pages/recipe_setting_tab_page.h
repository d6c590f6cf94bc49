// CRecipeSettingTabPage: the "Setting" tab of a recipe linkage: the import items above and the
// export items below, each list in the mode its combo box chooses ("Fixed" or "Variance"), with
// buttons that add a fixed export from a recipe file and remove one. The rules are
// RecipeSettingModel's; the grids show its working copies and are written back into them.
#pragma once
#include <QWidget>

#include "ui/pages/hub_model.h"
#include "ui/pages/recipe_setting_model.h"

class CGridCtrl;
class PageHost;
class QComboBox;
class QToolButton;
struct GridNotification;

class CRecipeSettingTabPage : public QWidget, public HubPage {
    Q_OBJECT
public:
    enum Control : int {
        kExportGridId = 1080,
        kImportGridId = 1081,
        kAddExportId = 1128,
        kRemoveExportId = 1130,
        kExportModeId = 1152,
        kImportModeId = 1153,
    };
    // What a column shows.
    enum class Field { kNo, kUsage, kName, kType, kHmi, kPattern, kFormat, kPath, kAuto, kAddress, kCount, kController, kInfo, kModify };

    explicit CRecipeSettingTabPage(PageHost& host, QWidget* parent = nullptr);

    void SetLinkage(CCRpc* linkage) override;
    void Load(bool refresh) override;
    int Validate() override;
    void Store() override;

    void OnImportModeChange();
    void OnExportModeChange();
    void OnAddExportItem();
    void OnRemoveExportItem();
    void OnGridNotify(bool import, const GridNotification& message);
    // "Modify Recipe" of a fixed export whose file exists: its 16-bit recipe edited on a sheet.
    void EditRecipe(int row);

    CGridCtrl* ImportGrid() const { return m_importGrid; }
    CGridCtrl* ExportGrid() const { return m_exportGrid; }
    QComboBox* ImportMode() const { return m_importMode; }
    QComboBox* ExportMode() const { return m_exportMode; }
    QToolButton* AddButton() const { return m_add; }
    QToolButton* RemoveButton() const { return m_remove; }
    RecipeSettingModel& Model() { return m_model; }
    // The column of a field in a grid as it is now; -1 when it has none.
    int ColumnOf(bool import, Field field) const;

private:
    void FillImportGrid();
    void FillExportGrid();
    // The cells into the working copies of the grid's mode.
    void CollectImports();
    void CollectExports();

    PageHost& m_host;
    RecipeSettingModel m_model;
    CGridCtrl* m_importGrid = nullptr;
    CGridCtrl* m_exportGrid = nullptr;
    QComboBox* m_importMode = nullptr;
    QComboBox* m_exportMode = nullptr;
    QToolButton* m_add = nullptr;
    QToolButton* m_remove = nullptr;
    bool m_filling = false;
};
