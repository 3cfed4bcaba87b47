// The start sequence and its ends, with a plain window standing in for the main window.
#include "LoginNodeFixture.h"
#include "WindowManagerCell.h"

#include <QApplication>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace {

// Runs the steps one after the other from a timer, each once its condition holds; the timer also
// fires inside the modal and main loops that Start runs. A watchdog ends a stuck sequence.
class TScript {
public:
    // ready is polled on each tick; act runs once, the first time ready returns true.
    struct Step {
        std::function<bool()> ready;
        std::function<void()> act;
    };
    // The timer fires every 30 ms; the one-shot watchdog fires after 60 s, closes any modal window
    // and terminates the window manager so Start returns.
    explicit TScript(std::vector<Step> steps) : m_steps(std::move(steps))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
        m_timer.start(30);
        m_watchdog.setSingleShot(true);
        QObject::connect(&m_watchdog, &QTimer::timeout, [this] {
            m_timedOut = true;
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
            WindowManager::Terminate();
        });
        m_watchdog.start(60000);
    }
    // Counts steps whose action has started, since m_next moves before the action runs.
    std::size_t Done() const { return m_next; }
    bool TimedOut() const { return m_timedOut; }

private:
    void Tick()
    {
        // Steps run strictly in order; a later step never runs while an earlier one is not ready.
        if (m_acting || m_next >= m_steps.size() || !m_steps[m_next].ready()) return;
        m_acting = true;  // an action may run nested loops in which the timer fires again
        // The index moves before the action so a nested tick cannot start the same step again.
        const std::size_t step = m_next++;
        m_steps[step].act();
        m_acting = false;
    }

    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    bool m_acting = false;
    bool m_timedOut = false;
    QTimer m_timer;
    QTimer m_watchdog;
};

// Null when no modal window is open or the modal one is not the login form.
TLoginForm* ModalLoginForm()
{
    return dynamic_cast<TLoginForm*>(QApplication::activeModalWidget());
}

class WindowManagerTest : public LoginNodeFixture {
protected:
    // Each main window the manager creates is recorded through a QPointer, which becomes null once
    // the window is deleted.
    void SetUp() override
    {
        LoginNodeFixture::SetUp();
        WindowManager::SetMainWindowFactory([this] {
            auto* window = new QMainWindow;
            m_windows.push_back(window);
            return window;
        });
    }
    // Restores the default factory and start mode so the next test starts from them.
    void TearDown() override
    {
        WindowManager::SetMainWindowFactory({});
        WindowManager::SetStartMode("0");
        LoginNodeFixture::TearDown();
    }

    // Counts the recorded windows not yet deleted.
    int AliveWindows() const
    {
        int alive = 0;
        for (const auto& window : m_windows) alive += window ? 1 : 0;
        return alive;
    }

    // Waits for the modal login form, fills in the demo account's name and password and clicks the
    // login button.
    TScript::Step LogIn(int account)
    {
        return {[] { return ModalLoginForm() != nullptr; },
                [account] {
                    TLoginForm* form = ModalLoginForm();
                    Type(*form, Demo(account).loginName, Demo(account).password);
                    form->btnLogin->click();
                }};
    }
    // Ready only when the current main window is visible and is the newest one created, so after a
    // change of user the old window is never acted on.
    TScript::Step WhenMainWindow(std::function<void(QMainWindow*)> act)
    {
        return {[this] {
                    return WindowManager::CurrentMainWindow() &&
                           WindowManager::CurrentMainWindow()->isVisible() &&
                           WindowManager::CurrentMainWindow() == m_windows.back();
                },
                [act] { act(WindowManager::CurrentMainWindow()); }};
    }

    std::vector<QPointer<QMainWindow>> m_windows;
};

// Five steps: log in, change user, log in as another account, change user again, then cancel the
// login form.
TEST_F(WindowManagerTest, ChangeUserLeavesOneMainWindowAndCancellingItEnds)
{
    StartWithNode();
    int aliveAfterSecondLogin = -1;
    std::string secondUser;
    TScript script({
        LogIn(0),
        WhenMainWindow([](QMainWindow* window) { WindowManager::ChangeUser(window); }),
        LogIn(1),
        WhenMainWindow([&](QMainWindow* window) {
            aliveAfterSecondLogin = AliveWindows();
            secondUser = DataModule1->conUserConn->UserName();
            WindowManager::ChangeUser(window);
        }),
        {[] { return ModalLoginForm() != nullptr; }, [] { ModalLoginForm()->btnCancel->click(); }},
    });
    WindowManager::SetStartMode("1");
    WindowManager::Start();

    EXPECT_FALSE(script.TimedOut());
    EXPECT_EQ(script.Done(), 5u);
    EXPECT_EQ(m_windows.size(), 2u);
    // The first main window was already deleted when the second was shown.
    EXPECT_EQ(aliveAfterSecondLogin, 1);
    EXPECT_EQ(secondUser, "this is " + Demo(1).loginName);
    // Cancelling the login ends the program and no main window remains.
    EXPECT_EQ(AliveWindows(), 0);
    EXPECT_TRUE(WindowManager::Terminated());
    EXPECT_FALSE(DataModule1->conUserConn->LoggedIn());
    EXPECT_TRUE(m_boxes.empty()) << Texts().join(u'|').toStdString();
}

TEST_F(WindowManagerTest, ProgramStartLogsInAutomaticallyAndASupplantEndsSilently)
{
    // A password and both flags are remembered, so the start mode tested below logs in with no
    // login form.
    StartWithNode();
    {
        TLoginStore store(m_dir.path());
        store.Remember(QString::fromStdString(Demo(0).loginName), QString::fromStdString(Demo(0).password),
                       "2024-05-03 09:00:00", true, true);
    }
    bool sawLoginWindow = false;
    TScript script({
        {[&] {
             // Records whether a login form was seen at any tick before the main window appears.
             sawLoginWindow = sawLoginWindow || ModalLoginForm() != nullptr;
             return WindowManager::CurrentMainWindow() != nullptr;
         },
         [] { DataModule1->conUserConnUserSupplant(); }},
    });
    WindowManager::SetStartMode("0");
    WindowManager::Start();

    EXPECT_FALSE(script.TimedOut());
    EXPECT_FALSE(sawLoginWindow);
    EXPECT_EQ(m_windows.size(), 1u);
    EXPECT_EQ(AliveWindows(), 0);
    EXPECT_FALSE(DataModule1->conUserConn->Connected());
    // Being supplanted ends the session with no message box.
    EXPECT_TRUE(m_boxes.empty());
}

// Closing the login form before any login must end the program without creating a main window.
TEST_F(WindowManagerTest, ClosingTheLoginWindowEndsTheProgram)
{
    StartWithNode();
    TScript script({{[] { return ModalLoginForm() != nullptr; }, [] { ModalLoginForm()->close(); }}});
    WindowManager::SetStartMode("0");
    WindowManager::Start();
    EXPECT_FALSE(script.TimedOut());
    EXPECT_TRUE(m_windows.empty());
    EXPECT_TRUE(WindowManager::Terminated());
}

}  // namespace
