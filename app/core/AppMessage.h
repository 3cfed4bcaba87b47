#pragma once
// Message boxes of the client, behind one seam so that tests run without a person: a test
// installs a handler that records the text and answers. Without a handler a QMessageBox is shown.

#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

namespace AppMessage {

enum class Kind { Information, Warning, Question };

struct Box {
    QWidget* parent = nullptr;
    Kind kind = Kind::Information;
    QString caption;
    QString text;
};

// Returns true for OK (or Yes), false for Cancel / closed.
using Handler = std::function<bool(const Box&)>;

// Installs a handler for every later box; an empty handler restores the real boxes.
void SetHandler(Handler handler);

// A plain message with an OK button; the caption defaults to the application's name.
void Show(QWidget* parent, const QString& text, const QString& caption = {});
// A question with OK and Cancel; true when OK was chosen.
bool Confirm(QWidget* parent, const QString& text, const QString& caption);
// A warning with an OK button.
void Warn(QWidget* parent, const QString& text, const QString& caption);

// The smallest width of a message box whose caption is `caption`, so that the caption bar shows it
// whole, and a box given that smallest width (after its caption is set).
int CaptionWidth(const QString& caption);
void FitToCaption(QMessageBox& message);

// From now on every file the client could not write whole (TSafeFile: a full disk, a read-only
// folder) is logged in the day's text log at once and shown in a warning naming the file and the
// reason, once per file for the run, on the user-interface thread whichever thread wrote it.
void ReportFileFailures();
// Shows the problems found in the settings file (SettingsProblems), if any, in one warning.
void WarnSettingsProblems(QWidget* parent);

}  // namespace AppMessage
