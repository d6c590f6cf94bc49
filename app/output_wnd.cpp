/*
 * Builds a dock around one list, whose context menu offers three actions that the dock owns, so
 * the same actions can also be triggered from outside the menu.
 */
#include "app/output_wnd.h"

#include <QAction>
#include <QListWidget>
#include <QMenu>

#include "platform/ui_hooks.h"
#include "ui/controls/control_fonts.h"

COutputWnd::COutputWnd(QWidget* parent) : QDockWidget(QStringLiteral("Output"), parent)
{
    // QMainWindow saves and restores dock layouts by object name, so a changed name would no
    // longer match a layout saved under the old one.
    setObjectName(QStringLiteral("OutputPane"));
    m_list = new QListWidget(this);
    m_list->setFont(ArialFont(9));
    m_list->addItem(QStringLiteral("%1 Initialize ...").arg(QStringLiteral("Telvium")));
    setWidget(m_list);

    m_copy = new QAction(QStringLiteral("&Copy"), this);
    m_clear = new QAction(QStringLiteral("&Clear"), this);
    m_hide = new QAction(QStringLiteral("&Hide"), this);
    // Copy and Clear only say what they would do; the list keeps its line.
    connect(m_copy, &QAction::triggered, this, [] { platform::Ui().ShowMessage("Copy output", "", platform::kMbOk); });
    connect(m_clear, &QAction::triggered, this, [] { platform::Ui().ShowMessage("Clear output", "", platform::kMbOk); });
    connect(m_hide, &QAction::triggered, this, [this] { hide(); });
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu lives only while exec() blocks; the actions survive it because their parent is the
    // pane.
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu;
        menu.addAction(m_copy);
        menu.addAction(m_clear);
        menu.addSeparator();
        menu.addAction(m_hide);
        menu.exec(m_list->mapToGlobal(at));
        m_list->setFocus();
    });
}
