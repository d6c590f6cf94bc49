// CTelviumView: the document area of the frame. It hosts the settings pages of the linkage the
// project tree chose; until the pages exist it shows the linkage's name over an empty page area.
#pragma once
#include <QWidget>

class CCRpc;
class QLabel;

class CTelviumView : public QWidget {
    Q_OBJECT
public:
    explicit CTelviumView(QWidget* parent = nullptr);

    // Shows the pages of a linkage (null: none).
    void ShowLinkage(CCRpc* linkage);
    CCRpc* CurrentLinkage() const { return m_linkage; }
    // Forgets a linkage that is about to be deleted, so nothing points at it.
    void ForgetLinkage(const CCRpc* linkage);
    // The pages' checks and their store into the linkage; without pages there is nothing to check.
    bool ValidateLinkage() { return true; }
    void CommitLinkage() {}
    // The text shown in the page area.
    QString PageText() const;

private:
    CCRpc* m_linkage = nullptr;
    QLabel* m_title = nullptr;
};
