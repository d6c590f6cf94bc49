/*
 * Keeps two lists of troubled HMIs and shows them in a small window that stays on top.
 * UpdateHmiList changes the rows under m_mutex from any thread and then has Refresh run on the
 * dialog's own thread, where the widgets are rebuilt from a copy of the rows. m_wantShown, guarded
 * by the same mutex, carries the decision to show or hide from the update to Refresh.
 */
#include "app/message_dialog.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QTreeWidget* MakeList(const QStringList& titles, const std::vector<int>& widths)
{
    auto* list = new QTreeWidget;
    list->setRootIsDecorated(false);
    list->setHeaderLabels(titles);
    for (size_t i = 0; i < widths.size(); ++i)
        list->setColumnWidth(static_cast<int>(i), widths[i]);
    list->setMinimumSize(392, 112);
    return list;
}

} // namespace

CMessageDialog::CMessageDialog(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("Message"));
    auto* icon = new QLabel;
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    // List 0 has a third column for the count, which Refresh fills for that list alone.
    m_lists[0] = MakeList({QStringLiteral("HMI Name"), QStringLiteral("HMI IP"), QStringLiteral("Count")}, {120, 100, 50});
    m_lists[1] = MakeList({QStringLiteral("HMI Name"), QStringLiteral("HMI IP")}, {120, 100});
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    auto* column = new QVBoxLayout;
    column->addWidget(new QLabel(QStringLiteral("Read controller address failure list")));
    column->addWidget(m_lists[0]);
    column->addWidget(line);
    column->addWidget(new QLabel(QStringLiteral("HMIs connection failure list")));
    column->addWidget(m_lists[1]);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(icon);
    layout->addLayout(column);
}

void CMessageDialog::UpdateHmiList(int list, int action, const std::string& name, const std::string& ipText,
                                   uint16_t port)
{
    if (list != 0 && list != 1)
        return;
    {
        // The lock covers just this block. Refresh takes the same non-recursive mutex, so calling
        // it with the lock held would deadlock.
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Row>& rows = m_rows[list];
        auto found = rows.begin();
        // A row is identified by address and port; the name is not compared, so a repeated add
        // under another name keeps the first name. Three adds of one HMI to list 0 leave one row
        // with count 3, while in list 1 the count stays 1.
        while (found != rows.end() && (found->ip != ipText || found->port != port))
            ++found;
        const bool wasShown = m_wantShown;
        bool changed = false;
        if (action == 0) {
            changed = true; // an add always shows the window
            if (found == rows.end())
                rows.push_back({name, ipText, port, 1});
            else if (list == 0)
                ++found->count;
            m_wantShown = true;
        } else if (action == 1) {
            // Worked out before the erase, which invalidates the iterator.
            changed = found != rows.end();
            if (found != rows.end())
                rows.erase(found);
            if (m_rows[0].empty() && m_rows[1].empty())
                m_wantShown = false;
        } else {
            return;
        }
        // Every keep-alive pass unlists each connected HMI: a removal builds the lists again
        // only when it took a row away or the window is to hide.
        if (!changed && wasShown == m_wantShown)
            return;
    }
    // Qt widgets may be touched only on their own thread, so a worker posts the call. Refresh
    // reads the rows when it runs, so several queued calls simply show the latest state.
    if (QThread::currentThread() == thread())
        Refresh();
    else
        QMetaObject::invokeMethod(this, [this] { Refresh(); }, Qt::QueuedConnection);
}

std::vector<CMessageDialog::Row> CMessageDialog::Rows(int list) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return list == 0 || list == 1 ? m_rows[list] : std::vector<Row>{};
}

bool CMessageDialog::WantsShown() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_wantShown;
}

void CMessageDialog::Refresh()
{
    std::vector<Row> rows[2];
    bool show = false;
    {
        // Copying under the lock and building the widgets after it keeps workers from waiting on
        // the user interface.
        std::lock_guard<std::mutex> lock(m_mutex);
        rows[0] = m_rows[0];
        rows[1] = m_rows[1];
        show = m_wantShown;
    }
    for (int list = 0; list < 2; ++list) {
        m_lists[list]->clear();
        for (const Row& row : rows[list]) {
            QStringList texts{QString::fromStdString(row.name), QString::fromStdString(row.ip)};
            if (list == 0)
                texts << QString::number(row.count);
            m_lists[list]->addTopLevelItem(new QTreeWidgetItem(texts));
        }
    }
    // Compared with the real visibility, so a window the user closed comes back at the next
    // Refresh while m_wantShown is still set.
    if (show && !isVisible())
        this->show();
    else if (!show && isVisible())
        hide();
}

void CMessageDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    MoveToCorner();
}

void CMessageDialog::MoveToCorner()
{
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    // QRect::right() is the last pixel inside the area, hence the + 1. On a screen 1920 wide
    // starting at 0, a frame of 500 moves to 1919 - 30 - 500 + 1 = 1390 and leaves 30 pixels free
    // at the right.
    move(area.right() - 30 - frameGeometry().width() + 1, area.top() + 10);
}
