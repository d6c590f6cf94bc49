#include "run/run_interfaces.h"

#include "hmi/hmi.h"
#include "linkage/ccrpc.h"
#include "core/rpc_log.h"
#include "platform/ui_hooks.h"

bool RunQuestions::AskHmiPasswords(const std::vector<CHmi*>& hmis)
{
    for (CHmi* hmi : hmis) {
        if (!hmi || hmi->GetEnableConnect() != 1)
            continue;
        CRpcClient& client = hmi->GetRpcClient();
        const std::string ip = hmi->GetIPAddress();
        // A failure is left to the keep-alive pass, which reconnects the HMI later.
        if (client.Connect(hmi->GetPort(), ip.c_str()) != 1 || client.Login(hmi->GetPassword()) != 0)
            WriteRpcLog("HMI [" + hmi->GetName() + "][" + ip + ":" + std::to_string(hmi->GetPort()) +
                        "] log-in at Run failed");
    }
    return true;
}

bool RunQuestions::ShowRecipeTranslation(CCRpc& linkage)
{
    // Until the converter dialog exists the Run goes on as if it was closed with OK and no file
    // chosen; the log says so, as nothing was converted.
    WriteRpcLog("Recipe translation [" + linkage.GetLinkageName() + "]: no converter dialog, OK with no file chosen");
    return true;
}

bool RunQuestions::ConfirmDataDeletion(const std::string& text)
{
    return platform::Ui().ShowMessage(text, "Question",
                                      platform::kMbYesNo | platform::kMbIconQuestion | platform::kMbTopmost) ==
           platform::kIdYes;
}

int RunQuestions::ShowPromptPopup(const std::string& /*title*/, const std::string& /*text*/, bool /*slide*/)
{
    return platform::kIdOk;
}
