// The alarm wizard without its window: the name it proposes, the check of the name typed, and
// the new linkage it adds to the project from the scratch linkage its node page edited.
#pragma once
#include <functional>
#include <string>

class CADRpc;
class CProject;

class AlarmWizardModel {
public:
    enum Text : int { kDuplicateNameText = 172 };
    static constexpr int kNameMax = 32;

    using TextSource = std::function<std::string(int id)>;
    explicit AlarmWizardModel(CProject& project, TextSource texts = {});

    // "Alarm<n>", n the number of linkages + 1.
    std::string ProposedName() const;
    // A name no linkage has, 1 to 32 characters; otherwise message 172.
    bool CheckName(const std::string& name) const;
    // Appends a copy of the scratch linkage under the name (one empty alarm set per HMI, as the
    // copy makes them), active when no linkage is; gives it.
    CADRpc* Finish(const CADRpc& scratch, const std::string& name);

private:
    CProject& m_project;
    TextSource m_texts;
};
