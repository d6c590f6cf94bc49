/*
 * Walks the active linkages once, copying their names and HMI names into a tree that holds no
 * pointer to the project, and marks the node that the current source names.
 */
#include "run/sync_source_tree.h"

#include "run/telvium_app.h"
#include "hmi/hmi.h"

SyncSourceTree SyncSourceTree::Build(const CTelviumApp& app, const std::string& group, const std::string& item)
{
    SyncSourceTree tree;
    tree.pcSelected = group == "Telvium" && item == "PC";
    for (int l = 0; l < app.GetLinkageCount(); ++l) {
        const CCRpc* linkage = app.GetLinkage(l);
        if (!linkage || linkage->GetActiveFlag() != 1)
            continue;
        Linkage node{linkage->GetLinkageName(), linkage->GetKind(), {}};
        for (int h = 0; h < linkage->GetHmiCount(); ++h) {
            const CHmi* hmi = linkage->GetHmi(h);
            node.hmis.push_back(hmi->GetName());
            if (group == node.name && item == hmi->GetName()) {
                // The node is not pushed yet, so the current size is its coming index; inactive
                // linkages are not counted in it.
                tree.selectedLinkage = static_cast<int>(tree.linkages.size());
                tree.selectedHmi = h;
                tree.pcSelected = false;
            }
        }
        tree.linkages.push_back(std::move(node));
    }
    return tree;
}
