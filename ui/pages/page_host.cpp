#include "ui/pages/page_host.h"

#include <QFileDialog>

#include "core/text_table.h"
#include "hmi/hmi.h"
#include "ui/controls/prompt_dialog.h"
#include "ui/controls/prompt_selection_dialog.h"
#include "ui/pages/ip_setup_dialog.h"
#include "ui/pages/transfer_path_dialog.h"

PageDialogs PageDialogs::Defaults()
{
    PageDialogs dialogs;
    dialogs.pickAddress = [](QWidget* parent, std::string& ip, uint16_t& port, std::string& name) {
        CIPSetupDialog dialog(parent);
        dialog.SetSelectedIp(ip);
        dialog.SetPort(port);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        ip = dialog.GetSelectedIp();
        port = dialog.GetPort();
        name = dialog.GetSelectedName();
        return true;
    };
    dialogs.addNode = [pick = dialogs.pickAddress](QWidget* parent) -> std::unique_ptr<CHmi> {
        CTransferPathDialog dialog(parent);
        dialog.SetAddressPicker([pick](QWidget* owner, std::string& ip, std::string& name, uint16_t& port) {
            return pick(owner, ip, port, name);
        });
        if (dialog.exec() != QDialog::Accepted)
            return nullptr;
        std::unique_ptr<CHmi> hmi = dialog.TakeHmi();
        if (hmi) {
            hmi->SetIPAddress(dialog.GetIPAddress());
            hmi->SetPort(dialog.GetPort());
        }
        return hmi;
    };
    dialogs.chooseWorkbook = [](QWidget* parent, const std::string& start) {
        return QFileDialog::getOpenFileName(parent, QString(), QString::fromStdString(start),
                                            QStringLiteral("Microsfot Excel File(*.xls *.xlsx);;All Files(*)"))
            .toStdString();
    };
    dialogs.chooseFolder = [](QWidget* parent, const std::string& start) {
        return QFileDialog::getExistingDirectory(parent, QString(), QString::fromStdString(start)).toStdString();
    };
    dialogs.layoutPrompt = [](QWidget*, CPromptDialog& prompt) { return prompt.exec() == QDialog::Accepted; };
    dialogs.selectionPrompt = [](QWidget*, CPromptSelectionDialog& prompt) {
        return prompt.exec() == QDialog::Accepted;
    };
    return dialogs;
}

std::string PageHost::LoadText(int id)
{
    return std::string(BuiltInText(id));
}

const PageDialogs& PageHost::Dialogs()
{
    if (!m_defaults.addNode)
        m_defaults = PageDialogs::Defaults();
    return m_defaults;
}
