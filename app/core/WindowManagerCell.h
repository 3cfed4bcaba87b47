#pragma once
// The start sequence and the ways the program ends. All on the user-interface thread.
//
// Start runs until the program is to end: the automatic login or the login window, then the
// main window and the application's message loop. "更改用户" does not nest another loop: it ends
// the running one, the main window is released once its own handler has returned, and Start
// shows the login window again, so at most one main window exists at any time.

#include <QString>
#include <QStringList>

#include <functional>
#include <string>

class QMainWindow;

class WindowManager {
public:
    static void SetStartMode(const std::string& mode);  // "0" program start, "1" change of user
    static std::string GetStartMode();

    static void Start();
    static void ShowLoginWindow();
    static void ShowMainWindow();

    // Ends the program: the running message loop ends and Start returns. No logout here.
    static void Terminate();
    static bool Terminated();
    // Forgets an earlier end, as Start does first; for tests that end the program more than once.
    static void ClearTerminated();

    // "更改用户": hides the given main window (released by ShowMainWindow after its loop ends),
    // logs out, and lets Start show the login window. Safe to call from the window's own menu
    // handler.
    static void ChangeUser(QMainWindow* current);

    // "在线升级": ends the program and starts the updater from the program's directory without
    // arguments; whether it started is not checked.
    static void StartUpdater();

    // The path of the updater beside this program.
    static std::string UpdaterPath();

    // How another program is started, detached: program, arguments, working directory; false
    // when it could not start. Empty (the default) is QProcess::startDetached. Tests set one to
    // see what would start without starting anything.
    using ProgramStarter = std::function<bool(const QString& program, const QStringList& arguments,
                                              const QString& workingDirectory)>;
    static void SetProgramStarter(ProgramStarter starter);

    // Creates the main window (TMainForm). Set by the program entry, which links the windows;
    // without one, a successful login ends the program.
    using MainWindowFactory = std::function<QMainWindow*()>;
    static void SetMainWindowFactory(MainWindowFactory factory);
    // The main window while its message loop runs, else null.
    static QMainWindow* CurrentMainWindow();
};
