// CNewProjectDialog: File > New. The kind of the first linkage (workbook logging, database
// logging, recipe access), the project name and location, or "Add to the current project".
#pragma once
#include <QDialog>
#include <string>

class CTelviumApp;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;

class CNewProjectDialog : public QDialog {
    Q_OBJECT
public:
    explicit CNewProjectDialog(CTelviumApp& app, QWidget* parent = nullptr);

    int GetKind() const { return m_kind; }
    const std::string& GetProjectName() const { return m_name; }
    const std::string& GetFolder() const { return m_location; }
    std::string GetProjectFilePath() const;
    bool AddToCurrent() const { return m_add != 0; }

    QListWidget* KindList() const { return m_list; }
    QLineEdit* NameEdit() const { return m_nameEdit; }
    QLineEdit* LocationEdit() const { return m_locationEdit; }
    QCheckBox* AddBox() const { return m_addBox; }
    // OK's checks: false (the dialog stays) when a new project has no usable name.
    bool TryOk();

protected:
    void accept() override { TryOk(); }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ApplyAddBox();
    void OnBrowse();

    CTelviumApp& m_app;
    QListWidget* m_list = nullptr;
    QLineEdit* m_nameEdit = nullptr;
    QLineEdit* m_locationEdit = nullptr;
    QPushButton* m_browse = nullptr;
    QCheckBox* m_addBox = nullptr;
    int m_kind = 0;
    std::string m_name;
    std::string m_location;
    std::string m_folderText;
    int m_add = 0;
};
