#pragma once
// Acting on a modal window from within its own event loop. A test arranges the action first and
// then does what opens the window (exec() returns only once the window has closed):
//
//   const auto viewer = OnModal<TfrmSMSInfoReply>([](TfrmSMSInfoReply* shown) { ... });
//   box.ListGridDblClick();
//
// The returned guard fails the test unless a visible modal window of that type came and the action
// ran, at the latest when the guard goes out of scope (it waits there for the window): checks
// placed in the action can never silently not run. A window that never comes fails the test after
// kTimeoutMs; whatever modal window is up then is closed, so that a broken flow ends instead of
// hanging. User-interface thread only.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <QWidget>
#include <QtTest/QTest>

#include <functional>
#include <string>
#include <typeinfo>
#include <utility>

class [[nodiscard]] TModalAction {
public:
    // Generous: on a loaded two-core machine a window may take seconds to come up.
    static constexpr int kTimeoutMs = 10000;

    // `accepts` picks the window, `run` acts on it.
    TModalAction(std::function<bool(QWidget*)> accepts, std::function<void(QWidget*)> run,
                 std::string expected, int timeoutMs = kTimeoutMs)
        : m_accepts(std::move(accepts)),
          m_run(std::move(run)),
          m_expected(std::move(expected)),
          m_timeoutMs(timeoutMs),
          m_deadline(timeoutMs)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start(5);
    }
    ~TModalAction()
    {
        // A test that already failed fatally has left its flow: no window will come.
        if (!m_finished && !::testing::Test::HasFatalFailure())
            static_cast<void>(QTest::qWaitFor([this] { return m_finished; }, m_timeoutMs * 2));
        if (!m_finished) ADD_FAILURE() << "no modal " << m_expected << " came; its checks did not run";
        m_timer.stop();
    }
    TModalAction(const TModalAction&) = delete;
    TModalAction& operator=(const TModalAction&) = delete;

private:
    void Poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible() && m_accepts(modal)) {
            // Done before acting: the action may run further modal windows of its own.
            m_timer.stop();
            m_finished = true;
            m_run(modal);
            return;
        }
        if (m_deadline.hasExpired()) {
            m_timer.stop();
            m_finished = true;
            ADD_FAILURE() << "no modal " << m_expected << " came within " << m_timeoutMs
                          << " ms; its checks did not run";
            if (modal) modal->close();
        }
    }

    std::function<bool(QWidget*)> m_accepts;
    std::function<void(QWidget*)> m_run;
    std::string m_expected;
    int m_timeoutMs;
    QDeadlineTimer m_deadline;
    QTimer m_timer;
    bool m_finished = false;
};

// Runs `action` on the first visible modal window of type T other than `except`.
template <class T>
TModalAction OnModal(std::function<void(T*)> action, QWidget* except = nullptr,
                     int timeoutMs = TModalAction::kTimeoutMs)
{
    return TModalAction([except](QWidget* w) { return w != except && dynamic_cast<T*>(w) != nullptr; },
                        [action = std::move(action)](QWidget* w) { action(dynamic_cast<T*>(w)); },
                        typeid(T).name(), timeoutMs);
}
