/*
 * Runs the start sequence through state shared in this file: the start mode, the end and
 * change-of-user flags, the main-window factory and pointer, and the program starter. Start
 * repeats login and then main window. When the message loop returns, the flags set by ChangeUser
 * and Terminate decide whether Start goes round again or returns.
 */
#include "WindowManagerCell.h"

#include "DataModuleCell.h"
#include "Login.h"
#include "LoginForm.h"
#include "Settings.h"

#include <QApplication>
#include <QMainWindow>
#include <QPointer>
#include <QProcess>

#include <cstdio>

namespace {

// "0" lets the first pass of Start try the automatic login. ChangeUser sets "1", and every later
// pass then shows the login window.
std::string g_startMode = "0";
bool g_terminated = false;
bool g_changeUser = false;
WindowManager::MainWindowFactory g_factory;
QPointer<QMainWindow> g_mainWindow;
WindowManager::ProgramStarter g_programStarter;

}  // namespace

void WindowManager::SetStartMode(const std::string& mode)
{
    g_startMode = mode;
}

std::string WindowManager::GetStartMode()
{
    return g_startMode;
}

void WindowManager::SetMainWindowFactory(MainWindowFactory factory)
{
    g_factory = std::move(factory);
}

QMainWindow* WindowManager::CurrentMainWindow()
{
    return g_mainWindow.data();
}

void WindowManager::Start()
{
    ClearTerminated();
    // Closing the login window must not end a loop that is not running yet; the main window's
    // loop turns it on while it runs.
    QApplication::setQuitOnLastWindowClosed(false);
    do {
        g_changeUser = false;
        if (GetStartMode() != "0") {
            ShowLoginWindow();
        } else if (TryAutoLogin() == "1") {
            ShowMainWindow();
        } else {
            ShowLoginWindow();
        }
    } while (g_changeUser && !g_terminated);
}

void WindowManager::ShowLoginWindow()
{
    int result = 0;
    {
        // The form is destroyed in its own scope, before any main window appears.
        TLoginForm form;
        result = form.exec();
    }
    if (result == TLoginForm::kLoggedIn) {
        ShowMainWindow();
    } else {
        Terminate();
    }
}

void WindowManager::ShowMainWindow()
{
    if (!g_factory) {
        std::fputs("KestrixCargodex: logged in, but this build has no main window\n", stderr);
        Terminate();
        return;
    }
    QMainWindow* window = g_factory();
    if (!window) {
        Terminate();
        return;
    }
    g_mainWindow = window;
    window->show();
    QApplication::setQuitOnLastWindowClosed(true);
    // If the program was already ended, or another user was asked for, during the window's
    // creation, no loop runs and the cleanup below follows at once.
    if (!g_terminated && !g_changeUser) QApplication::exec();
    QApplication::setQuitOnLastWindowClosed(false);

    // Released only now that no handler of the window is running any more.
    g_mainWindow = nullptr;
    // Deferred deletes are flushed first. If one of them destroyed the window, the guarded pointer
    // is null and the delete does nothing.
    QPointer<QMainWindow> alive(window);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete alive.data();
}

void WindowManager::Terminate()
{
    g_terminated = true;
    QCoreApplication::quit();
}

bool WindowManager::Terminated()
{
    return g_terminated;
}

void WindowManager::ClearTerminated()
{
    g_terminated = false;
}

void WindowManager::ChangeUser(QMainWindow* current)
{
    g_changeUser = true;
    // Hiding the last window must not count as the end of the program.
    QApplication::setQuitOnLastWindowClosed(false);
    if (current) current->hide();
    if (DataModule1) DataModule1->UserConnLogout();
    SetStartMode("1");
    // Ends only the running loop, with code 0. g_terminated stays clear, so Start goes round again
    // to the login window.
    QCoreApplication::exit(0);
}

std::string WindowManager::UpdaterPath()
{
    return (Settings::ExecutableDirectory() + QStringLiteral("Updrake")).toStdString();
}

void WindowManager::StartUpdater()
{
    const QString path = QString::fromStdString(UpdaterPath());
    // The end is flagged before the updater starts; the starter's result is not used.
    Terminate();
    if (g_programStarter)
        g_programStarter(path, {}, Settings::ExecutableDirectory());
    else
        QProcess::startDetached(path, {}, Settings::ExecutableDirectory());
}

void WindowManager::SetProgramStarter(ProgramStarter starter)
{
    g_programStarter = std::move(starter);
}
