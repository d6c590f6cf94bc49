// CPromptDialog: the one-line prompt pop-up: a title, a message in its own colour beside the
// information icon, and a Close button that ends it with OK. Its width follows the message.
#pragma once
#include <QString>
#include <string>

#include "ui/controls/grid_cell.h"
#include "ui/controls/prompt_popup.h"

class QLabel;
class QPushButton;

class CPromptDialog : public CPromptPopup {
    Q_OBJECT
public:
    static constexpr GridColor kDefaultTextColor = 0x320000;  // RGB 0, 0, 50
    static constexpr GridColor kAgainTextColor = 0x000080;    // RGB 128, 0, 0

    explicit CPromptDialog(QWidget* parent = nullptr);

    void SetTitle(const std::string& title) { m_title = title; }
    // Stores the message and restarts the fade for the next showing. `again` marks the repeated
    // prompt; it changes nothing in what is shown.
    void SetMessage(const std::string& text, int again);
    int Again() const { return m_again; }
    // 0x00BBGGRR.
    void SetTextColor(GridColor color) { m_textColor = color; }
    GridColor TextColor() const { return m_textColor; }

    QLabel* MessageLabel() const { return m_text; }
    QPushButton* CloseButton() const { return m_close; }
    // Where the information icon is painted.
    static QPoint IconPosition() { return QPoint(5, 10); }
    // The message's width in the measuring font (Arial 10 pt or the nearest the system has).
    static int MeasureText(const QString& text);

protected:
    QSize PrepareShowing() override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_title;
    std::string m_message;
    int m_again = 0;
    GridColor m_textColor = kDefaultTextColor;
    QLabel* m_text = nullptr;
    QPushButton* m_close = nullptr;
};
