// CTranslateRcpDialog ("Translated"): before a run whose recipe linkages send files by the names
// the HMIs give, it lists the CSV files of their source folders; the ticked ones are converted
// into binary recipe files beside them. The rules are RecipeConverterModel's.
#pragma once
#include <QDialog>

#include "ui/pages/recipe_converter_model.h"

class CGridCtrl;
class QCheckBox;
class QProgressBar;
class QPushButton;

class CTranslateRcpDialog : public QDialog {
    Q_OBJECT
public:
    enum Control : int { kGridId = 1001, kProgressId = 1161, kTranslateAllId = 1162, kOverwriteAllId = 1166 };

    // Lists the files of every recipe linkage given.
    CTranslateRcpDialog(const std::vector<CCRpc*>& linkages, char separator, QWidget* parent = nullptr,
                        RecipeConverterModel::TextSource texts = {});

    CGridCtrl* Grid() const { return m_grid; }
    QCheckBox* TranslateAll() const { return m_translateAll; }
    QCheckBox* OverwriteAll() const { return m_overwriteAll; }
    QPushButton* OkButton() const { return m_ok; }
    const RecipeConverterModel& Model() const { return m_model; }
    // The count of rows handled by OK (converted, declined or failed).
    int HandledCount() const { return m_handled; }
    const RecipeConverterModel::Outcome& Outcome() const { return m_outcome; }

    void OnTranslateAll();
    // Converts the ticked rows and closes the dialog with OK.
    void accept() override;

private:
    void CollectChecks();

    RecipeConverterModel m_model;
    char m_separator;
    CGridCtrl* m_grid = nullptr;
    QCheckBox* m_translateAll = nullptr;
    QCheckBox* m_overwriteAll = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_ok = nullptr;
    int m_handled = 0;
    RecipeConverterModel::Outcome m_outcome;
};
