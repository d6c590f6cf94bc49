/*
 * Turns the fields of a transfer dialog into a new CHmi node. Accept checks the address, then
 * either uploads the project after a password prompt or imports it from a file; a step that fails
 * returns nullptr, and a node already made is destroyed with it. Only success names the node and
 * records the address.
 */
#include "linkage/transfer_path_model.h"

#include <algorithm>
#include <filesystem>

#include "core/file_helpers.h"
#include "linkage/hmi_project_import.h"
#include "linkage/project.h"
#include "core/text_helpers.h"
#include "platform/ui_hooks.h"

namespace {

std::unique_ptr<CHmi> Refuse(std::string_view text, const char* caption)
{
    platform::Ui().ShowMessage(std::string(text), caption, platform::kMbIconError);
    return nullptr;
}

} // namespace

void TransferPathModel::LoadRecentIps()
{
    m_recentIps.clear();
    LoadDomainLog(m_recentIps);
}

void TransferPathModel::KeepRecentIp(const std::string& ip)
{
    KeepInDomainLog(m_recentIps, ip);
}

void TransferPathModel::SetName(std::string_view name)
{
    m_name = CutCharacters(name, kNameMax);
}

std::unique_ptr<CHmi> TransferPathModel::Accept(const Fields& fields, const PasswordPrompt& prompt)
{
    if (fields.ip.empty())
        return Refuse(kEmptyIpText, "Warning");
    // Kept before the route's own checks, so GetIPAddress and GetPort give these values even when
    // a later step fails; only an empty address leaves the previous ones.
    m_ip = fields.ip;
    m_port = fields.port;
    auto hmi = std::make_unique<CHmi>();
    if (fields.route == Route::kUpload) {
        // A cancelled password leaves the dialog open without a word: the user chose not to go on.
        std::string password;
        if (!prompt || !prompt(fields.ip, fields.port, password))
            return nullptr;
        // The upload works on a copy, so a failed one leaves m_name as it was.
        std::string name = m_name;
        if (!UploadAndImportHmiProject(fields.ip, fields.port, password, *hmi, name))
            return nullptr;
        SetName(name);
    } else {
        if (fields.path.empty())
            return Refuse(CProject::kSelectFileMessage, "Error");
        std::error_code ec;
        if (!std::filesystem::is_regular_file(fields.path, ec))
            return Refuse(kMissingFileText, "Error");
        if (!ImportHmiProject(fields.path, *hmi))
            return nullptr;
    }
    hmi->SetName(m_name);
    KeepRecentIp(fields.ip);
    return hmi;
}
