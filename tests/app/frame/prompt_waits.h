// A user at a prompt pop-up that waits in its own loop: does something once, then presses the
// prompt's Close.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "ui/controls/prompt_popup.h"

namespace frametest {

// Does `user` once while a prompt pop-up waits in its own loop, then presses the prompt's Close
// as the user does. A prompt that comes again after that is cancelled and counted, so no test
// waits in one.
class WhilePromptWaits {
public:
    explicit WhilePromptWaits(std::function<void(CPromptPopup&)> user) : m_user(std::move(user))
    {
        m_look.setInterval(0);
        QObject::connect(&m_look, &QTimer::timeout, [this] { Look(); });
        m_look.start();
    }
    int Prompts() const { return m_prompts; }

private:
    void Look()
    {
        auto* prompt = qobject_cast<CPromptPopup*>(QApplication::activeModalWidget());
        if (!prompt || !prompt->isVisible())
            return;
        if (m_prompts++ > 0) {
            prompt->reject();
            return;
        }
        // At rest in its corner, where its button is.
        for (int tick = 0; tick <= PromptSlide::kSteps; ++tick)
            prompt->OnSlideTimer();
        m_user(*prompt);
        for (QPushButton* button : prompt->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Close"))
                QTest::mouseClick(prompt->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                                  button->mapTo(prompt, button->rect().center()));
        if (prompt->isVisible()) {
            ADD_FAILURE() << "the prompt's Close did not end it";
            prompt->reject();
        }
    }

    std::function<void(CPromptPopup&)> m_user;
    QTimer m_look;
    int m_prompts = 0;
};

} // namespace frametest
