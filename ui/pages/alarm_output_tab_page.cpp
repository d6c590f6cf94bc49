/*
 * Alarm records of a linkage are shown in a read-only grid of four columns, under a tab bar of
 * HMIs and a language choice. SetLinkage on the page only notes the linkage; Load then rebuilds
 * the tabs, the languages and the list. A change of tab refills the languages and goes back to
 * language 0, and a change of language redraws the list. While tabs or languages are being filled,
 * m_filling keeps their signals from reaching the handlers.
 */
#include "ui/pages/alarm_output_tab_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>
#include <ctime>

#include "linkages/alarm/ad_rpc.h"
#include "ui/pages/page_parts.h"

namespace {

const char* const kTitles[] = {"Status", "Time", "Date", "Subject"};
constexpr int kListColumns = 4;
// A raised alarm shows red, any other state green.
constexpr GridColor kRaised = 0x0000FF;
constexpr GridColor kCleared = 0x008000;

} // namespace

CADListCtrl::CADListCtrl(QWidget* parent) : CGridCtrl(parent)
{
    SetGridSize(kListColumns, 0, true);
    for (int c = 0; c < kListColumns; ++c)
        SetGridColumn(*this, c, {kTitles[c], kMinColumnWidth, GRIDCELL_TEXT});
    SetRowHeight(22);
    SetRowSelectOnReadOnly(true);
}

void CADListCtrl::SetLinkage(const CADRpc* linkage)
{
    // The linkage is not owned. Fill() reads it again at each language change, so it has to stay
    // valid until another one is set; null empties the list.
    m_linkage = linkage;
    FitColumns();
    Fill();
}

void CADListCtrl::SetLanguage(int language)
{
    m_language = language;
    Fill();
}

void CADListCtrl::Fill()
{
    // The rows go before the linkage is checked, so a null linkage leaves an empty list and not
    // the old records.
    DeleteAllRows();
    if (!m_linkage)
        return;
    // The loop ends only when position turns false. GetNextAlarmRecord therefore has to move it on
    // even when it returns null, or the continue below would repeat forever.
    auto position = m_linkage->FindAlarmRecordIndex(0);
    int row = 0;
    while (position) {
        const ALARMRECORD* record = m_linkage->GetNextAlarmRecord(position);
        if (!record)
            continue;
        AppendRow();
        std::tm local{};
        localtime_r(&record->Time, &local);
        char time[40], date[40];
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
        // tm_mon counts from 0 and tm_year from 1900: month 2, day 7 and year 124 give
        // "03/07/2024".
        std::snprintf(date, sizeof date, "%02d/%02d/%04d", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
        const std::string* subject = record->GetText(m_language);
        const std::string texts[kListColumns] = {record->State == 1 ? "\u25CF" : "\u2715", time, date,
                                                 subject ? *subject : std::string()};
        for (int c = 0; c < kListColumns; ++c) {
            // The cell is copied, changed and set back, so its other properties stay. Mind the
            // argument order: GetCell takes the row first, SetCell the column.
            GRIDCELL cell = *GetCell(row, c);
            cell.text = texts[c];
            cell.SetReadOnly(true);
            if (c == 0)
                cell.textColor = record->State == 1 ? kRaised : kCleared;
            SetCell(c, row, cell);
        }
        // Counts only the records shown, so a skipped record leaves no gap and row stays the index
        // of the row just appended.
        ++row;
    }
}

void CADListCtrl::FitColumns()
{
    // Each column gets a quarter of the visible width, but at least 80: a viewport of 600 gives
    // 150 each, while 300 gives 75, raised to 80, so the columns together are wider than the view.
    const int width = std::max(kMinColumnWidth, viewport()->width() / kListColumns);
    for (int c = 0; c < kListColumns; ++c)
        SetColumnWidth(c, width);
}

void CADListCtrl::resizeEvent(QResizeEvent* event)
{
    CGridCtrl::resizeEvent(event);
    FitColumns();
}

CAlarmOutputTabPage::CAlarmOutputTabPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AlarmOutputPage"));
    m_tabs = new QTabBar(this);
    m_tabs->setExpanding(false);
    m_languages = new QComboBox(this);
    m_languages->setMinimumWidth(140);
    m_list = new CADListCtrl(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Language"), this));
    top->addWidget(m_languages);
    top->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(3);
    layout->addWidget(m_tabs);
    layout->addLayout(top);
    layout->addWidget(m_list, 1);
    // A tab bar reports a new current tab while tabs are added and removed, so Load would run the
    // handler in the middle of its own filling without this check.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (!m_filling)
            OnHmiTabChange(index);
    });
    connect(m_languages, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_filling)
            OnLanguageChange(index);
    });
}

void CAlarmOutputTabPage::SetLinkage(CCRpc* linkage)
{
    // A linkage of another kind becomes null here, and the page then loads without tabs and with
    // "Default" as its language.
    m_linkage = dynamic_cast<CADRpc*>(linkage);
}

void CAlarmOutputTabPage::FillLanguages(int index)
{
    m_filling = true;
    m_languages->clear();
    const CHmi* hmi = m_linkage ? m_linkage->GetHmi(index) : nullptr;
    const int count = hmi ? hmi->GetLanguageCount() : 0;
    // A language without a name still gets an empty item, so the combo index stays the language
    // index handed to the list.
    for (int j = 0; j < count; ++j)
        m_languages->addItem(QString::fromStdString(hmi->GetLanguageName(j) ? *hmi->GetLanguageName(j) : std::string()));
    if (count == 0)
        m_languages->addItem(QStringLiteral("Default"));
    m_languages->setEnabled(count > 0);
    m_languages->setCurrentIndex(0);
    m_filling = false;
}

void CAlarmOutputTabPage::Load(bool /*refresh*/)
{
    m_filling = true;
    while (m_tabs->count() > 0)
        m_tabs->removeTab(0);
    const int hmis = m_linkage ? m_linkage->GetHmiCount() : 0;
    for (int i = 0; i < hmis; ++i) {
        const CHmi* hmi = m_linkage->GetHmi(i);
        // A missing or nameless HMI gets a tab too, which keeps tab i standing for HMI i.
        m_tabs->addTab(QString::fromStdString(hmi && !hmi->GetName().empty() ? hmi->GetName() : "Unknown"));
    }
    if (hmis > 0)
        m_tabs->setCurrentIndex(0);
    // Cleared before FillLanguages, which sets and clears the same flag; called inside the guarded
    // part, it would end the guard early.
    m_filling = false;
    FillLanguages(0);
    m_list->SetLanguage(0);
    m_list->SetLinkage(m_linkage);
}

void CAlarmOutputTabPage::OnHmiTabChange(int index)
{
    if (!m_linkage || !m_linkage->GetHmi(index))
        return;
    FillLanguages(index);
    // FillLanguages holds back the combo's signal, so the list has to be told of language 0 here.
    m_list->SetLanguage(0);
}

void CAlarmOutputTabPage::OnLanguageChange(int index)
{
    if (index >= 0 && m_tabs->currentIndex() >= 0)
        m_list->SetLanguage(index);
}
