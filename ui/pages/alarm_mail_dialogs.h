// The mail texts of one alarm statement: CAlarmMailSettingDialog ("Mail Information") edits its
// three receiver lists and its message beside its subject; CAlarmMailSelectDialog picks
// receivers from the application's address book into the three lists.
#pragma once
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "core/address_book_file.h"
#include "ui/pages/page_host.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

class CAlarmMailSelectDialog : public QDialog {
    Q_OBJECT
public:
    explicit CAlarmMailSelectDialog(const std::vector<AddressBookEntry>& book, QWidget* parent = nullptr);

    void SetLists(const std::string& to, const std::string& cc, const std::string& bcc);
    std::string GetMailTo() const;
    std::string GetCarbonCopy() const;
    std::string GetBlindCarbonCopy() const;

    // The selected row's name appended to list k (0 To, 1 CC, 2 BCC); nothing without a row.
    void OnPick(int list);
    QTreeWidget* List() const { return m_list; }
    QPushButton* PickButton(int list) const { return m_pick[list]; }
    QLineEdit* ListEdit(int list) const { return m_edits[list]; }

private:
    QTreeWidget* m_list = nullptr;
    QPushButton* m_pick[3] = {};
    QLineEdit* m_edits[3] = {};
};

class CAlarmMailSettingDialog : public QDialog {
    Q_OBJECT
public:
    explicit CAlarmMailSettingDialog(std::vector<AddressBookEntry> book, QWidget* parent = nullptr);

    void SetTexts(const PageDialogs::MailTexts& mail);
    // The subject as given; the lists and message as edited.
    PageDialogs::MailTexts Texts() const;

    // The three list buttons: the picker on the lists as typed; its lists back on OK.
    void OnPickReceivers();
    // Runs the picker (tests give their own): true on OK.
    void SetPickerRunner(std::function<bool(CAlarmMailSelectDialog&)> run) { m_runPicker = std::move(run); }

    QLineEdit* ListEdit(int list) const { return m_edits[list]; }
    QLineEdit* SubjectEdit() const { return m_subject; }
    QPlainTextEdit* MessageEdit() const { return m_message; }
    QPushButton* PickButton(int list) const { return m_pick[list]; }

private:
    std::vector<AddressBookEntry> m_book;
    std::string m_subjectText;
    std::function<bool(CAlarmMailSelectDialog&)> m_runPicker;
    QPushButton* m_pick[3] = {};
    QLineEdit* m_edits[3] = {};
    QLineEdit* m_subject = nullptr;
    QPlainTextEdit* m_message = nullptr;
};
