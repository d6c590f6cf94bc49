// A page's store comes with every Run, Save, change of tab and answer from a data source; only
// one that changes what the project file would hold is an edit, and such a store always marks the
// linkage modified, whatever the page did with the mark itself.
#pragma once
#include <string>

class CCRpc;

class StoreMark {
public:
    // Takes the linkage's settings as the project file would hold them now.
    explicit StoreMark(CCRpc& linkage);
    // The linkage is marked modified when its settings differ from those at construction; true
    // when they do (settings that could not be compared count as changed).
    bool Mark();

private:
    CCRpc& m_linkage;
    std::string m_before;
    bool m_readable = false;
};
