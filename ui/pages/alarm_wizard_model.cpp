#include "ui/pages/alarm_wizard_model.h"

#include <memory>

#include "core/text_table.h"
#include "linkage/project.h"
#include "linkages/alarm/ad_rpc.h"
#include "platform/ui_hooks.h"
#include "ui/pages/wizard_model.h"

AlarmWizardModel::AlarmWizardModel(CProject& project, TextSource texts)
    : m_project(project), m_texts(std::move(texts))
{
}

std::string AlarmWizardModel::ProposedName() const
{
    return std::string(CADRpc::kDefaultLinkageName) + std::to_string(m_project.GetLinkageCount() + 1);
}

namespace {

size_t CharacterCount(const std::string& text)
{
    size_t count = 0;
    for (unsigned char c : text)
        count += (c & 0xC0) != 0x80;
    return count;
}

} // namespace

bool AlarmWizardModel::CheckName(const std::string& name) const
{
    bool taken = false;
    for (int i = 0; i < m_project.GetLinkageCount(); ++i)
        if (const CCRpc* linkage = m_project.GetLinkage(i); linkage && linkage->GetLinkageName() == name)
            taken = true;
    // An empty name would never be found again in the tree; it is refused like a duplicate.
    if (!taken && !name.empty() && CharacterCount(name) <= static_cast<size_t>(kNameMax))
        return true;
    platform::Ui().ShowMessage(m_texts ? m_texts(kDuplicateNameText) : std::string(BuiltInText(kDuplicateNameText)),
                               "Warning", platform::kMbIconWarning);
    return false;
}

CADRpc* AlarmWizardModel::Finish(const CADRpc& scratch, const std::string& name)
{
    // The copy gives every HMI its empty set already; adding more would pair set i+n with HMI i.
    auto linkage = std::make_unique<CADRpc>(scratch);
    CADRpc* added = linkage.get();
    AddWizardLinkage(m_project, std::move(linkage), name);
    return added;
}
