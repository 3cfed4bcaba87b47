#include "AppMessage.h"

#include "DataHelpers.h"
#include "SafeFile.h"
#include "Settings.h"

#include <QCoreApplication>
#include <QMessageBox>

#include <mutex>
#include <set>

namespace AppMessage {
namespace {

Handler& CurrentHandler()
{
    static Handler handler;
    return handler;
}

bool Present(Box box)
{
    if (box.caption.isEmpty()) box.caption = QCoreApplication::applicationName();
    if (const Handler& handler = CurrentHandler()) return handler(box);

    QMessageBox message(box.parent);
    message.setWindowTitle(box.caption);
    message.setText(box.text);
    switch (box.kind) {
        case Kind::Information:
            message.setIcon(QMessageBox::Information);
            message.setStandardButtons(QMessageBox::Ok);
            break;
        case Kind::Warning:
            message.setIcon(QMessageBox::Warning);
            message.setStandardButtons(QMessageBox::Ok);
            break;
        case Kind::Question:
            message.setIcon(QMessageBox::Question);
            message.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            message.setDefaultButton(QMessageBox::Ok);
            break;
    }
    return message.exec() == QMessageBox::Ok;
}

}  // namespace

void SetHandler(Handler handler)
{
    CurrentHandler() = std::move(handler);
}

void Show(QWidget* parent, const QString& text, const QString& caption)
{
    Present({parent, Kind::Information, caption, text});
}

bool Confirm(QWidget* parent, const QString& text, const QString& caption)
{
    return Present({parent, Kind::Question, caption, text});
}

void Warn(QWidget* parent, const QString& text, const QString& caption)
{
    Present({parent, Kind::Warning, caption, text});
}

void ReportFileFailures()
{
    TSafeFile::SetFailureReporter([](const QString& fileName, const QString& reason) {
        const QString text =
            QStringLiteral("文件 %1 未能保存（%2），原文件保持不变。请检查磁盘空间和文件夹权限。")
                .arg(fileName, reason);
        qWarning("%s", qUtf8Printable(text));
        WriteTextLog(DateTimeText() + ":" + text.toStdString());

        static std::mutex lock;
        static std::set<QString> shown;
        {
            std::lock_guard guard(lock);
            if (!shown.insert(fileName).second) return;
        }
        // Queued: the writer may be a loader thread, or in the middle of work a box must not
        // interrupt.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [text] { Warn(nullptr, text, QStringLiteral("文件未能保存")); }, Qt::QueuedConnection);
    });
}

void WarnSettingsProblems(QWidget* parent)
{
    const QStringList& problems = SettingsProblems();
    if (problems.isEmpty()) return;
    Warn(parent, problems.join(u'\n') + QStringLiteral("\n\n请修改设置文件后重新启动程序。"),
         QStringLiteral("设置有误"));
}

}  // namespace AppMessage
