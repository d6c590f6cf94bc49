/*
 * Runs a tab bar whose last tab adds sheets and whose selected tab can carry a close box.
 * SheetTabRules makes the decisions from the tab count, selection, editable flag and pointer hits,
 * and the widget applies them. A mouse move only records the pointer; the timer later tests it
 * against the icon and close box and changes the images. A press adds a sheet here but merely
 * reports a close through Command. Each tab keeps its image number as tab data, apart from the
 * icon made from it.
 */
#include "ui/controls/tab_ctrl_xp.h"

#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include "ui/controls/box_rect_qt.h"
#include "ui/controls/control_fonts.h"
#include "ui/controls/tab_ctrl_sp.h"

using namespace SheetTabRules;

CTabCtrlXP::CTabCtrlXP(QWidget* parent) : QTabBar(parent)
{
    // The timer needs the pointer's place with no button held, which only tracking delivers.
    setMouseTracking(true);
    setFont(ArialFont(9));
    setExpanding(false);
    setElideMode(Qt::ElideNone);
    setIconSize(QSize(16, 16));
    m_timer.setInterval(kTimerMs);
    connect(&m_timer, &QTimer::timeout, this, &CTabCtrlXP::OnTimer);
    m_timer.start();
}

int CTabCtrlXP::InsertSheetTab(int index, const QString& prefix, int image)
{
    // The number comes from the tab count, not from the index: with three tabs present the label
    // gets 4 wherever the tab goes.
    const QString label = QString::fromStdString(SheetLabel(prefix.toStdString(), count() + 1));
    // An index out of range appends the tab, so the image must go to the index returned.
    const int at = insertTab(index, label);
    SetTabImage(at, image);
    return at;
}

void CTabCtrlXP::SetEditable(bool editable)
{
    m_editable = editable;
    // OnTimer leaves the close image alone while editing is off, so it has to be cleared here.
    if (!editable)
        m_closeImage = -1;
    update();
}

void CTabCtrlXP::SetImageList(std::vector<QPixmap> images)
{
    m_images = std::move(images);
    if (!m_images.empty())
        setIconSize(m_images.front().size());
    // The icons were made from the old list; each is made again from the tab's stored number.
    for (int i = 0; i < count(); ++i)
        SetTabImage(i, TabImage(i));
}

int CTabCtrlXP::TabImage(int index) const
{
    const QVariant data = tabData(index);
    return data.isValid() ? data.toInt() : -1;
}

void CTabCtrlXP::SetTabImage(int index, int image)
{
    if (index < 0 || index >= count())
        return;
    // The number is stored even when the list has no such picture, so a later list can still
    // supply the icon.
    setTabData(index, image);
    const bool known = image >= 0 && static_cast<size_t>(image) < m_images.size();
    setTabIcon(index, known ? QIcon(m_images[static_cast<size_t>(image)]) : QIcon());
}

QRect CTabCtrlXP::CloseBoxRect(int index) const
{
    const QRect tab = tabRect(index);
    return tab.isValid() ? ToQRect(SheetTabRules::CloseBoxRect(ToBoxRect(tab))) : QRect();
}

QRect CTabCtrlXP::IconRect(int index) const
{
    const QRect tab = tabRect(index);
    if (!tab.isValid())
        return QRect();
    QRect icon(QPoint(0, 0), iconSize());
    icon.moveCenter(tab.center());
    // Beside a caption the icon stands at the tab's left padding.
    if (!tabText(index).isEmpty())
        icon.moveLeft(tab.left() + style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, this) / 2);
    return icon;
}

void CTabCtrlXP::OnTimer()
{
    const int tabs = count();
    const int selected = currentIndex();
    // With no tabs the index is -1 and the rectangle comes back empty, containing no point.
    const bool onLastIcon = m_pointer && IconRect(tabs - 1).contains(*m_pointer);
    const bool inCloseBox = m_pointer && CloseBoxRect(selected).contains(*m_pointer);
    const TickImages images = Tick(tabs, selected, m_editable, onLastIcon, inCloseBox);
    // Set only on a difference, so that a resting pointer does not cause a repaint at every tick.
    if (images.lastTab >= 0 && TabImage(tabs - 1) != images.lastTab)
        SetTabImage(tabs - 1, images.lastTab);
    if (images.closeBox != m_closeImage && (m_editable && tabs > 0)) {
        m_closeImage = images.closeBox;
        update();
    }
}

void CTabCtrlXP::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const QPoint at = event->position().toPoint();
        const int hit = tabAt(at);
        const int tabs = count();
        if (hit >= 0 && AddsSheet(tabs, hit, IconRect(hit).contains(at), m_editable)) {
            const AddOutcome outcome = AddSheet(tabs);
            // The old last tab turns into the sheet and a blank one is appended behind it, so no
            // index shifts: of three tabs, tab 2 becomes the sheet and tab 3 is new. `tabs` still
            // holds the count from before.
            setTabText(tabs - 1, QString::fromStdString(outcome.label));
            SetTabImage(tabs - 1, kImageSheet);
            addTab(QString());
            setCurrentIndex(outcome.select);
            emit Command(kCommandId, kCodeSheetAdded, outcome.select);
        } else if (hit >= 0 && ClosesSheet(tabs, hit, currentIndex(), m_editable, CloseBoxRect(hit).contains(at))) {
            emit Command(kCommandId, kCodeCloseClicked, hit);
        }
    }
    // The base class handles the same press afterwards, with the tabs as directly connected slots
    // have left them.
    QTabBar::mousePressEvent(event);
}

void CTabCtrlXP::mouseMoveEvent(QMouseEvent* event)
{
    m_pointer = event->position().toPoint();
    QTabBar::mouseMoveEvent(event);
}

void CTabCtrlXP::leaveEvent(QEvent* event)
{
    // Otherwise the last position would keep the pointer images on after the pointer has left.
    m_pointer.reset();
    QTabBar::leaveEvent(event);
}

void CTabCtrlXP::paintEvent(QPaintEvent* event)
{
    QTabBar::paintEvent(event);
    const int selected = currentIndex();
    // The image number may have no picture in the current list, and the rules may have hidden the
    // box since the last tick.
    if (m_closeImage < 0 || static_cast<size_t>(m_closeImage) >= m_images.size() ||
        !CloseBoxShown(count(), selected, m_editable))
        return;
    const QRect tab = tabRect(selected);
    QPainter painter(this);
    // QRect::right() is the last pixel inside, hence the 1: a tab at x 100, 80 wide, gets the box
    // at 162, 18 pixels before its edge.
    painter.drawPixmap(tab.right() + 1 - 18, tab.top(), m_images[static_cast<size_t>(m_closeImage)]);
}

void CTabCtrlXP::keyPressEvent(QKeyEvent* event)
{
    if (!SwallowDialogKey(event))
        QTabBar::keyPressEvent(event);
}
