#include "AppMessage.h"

#include "DataHelpers.h"
#include "SafeFile.h"
#include "Settings.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

#include <algorithm>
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
    FitToCaption(message);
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

int CaptionWidth(const QString& caption)
{
    // The caption bar's icon and its buttons take about this much beside the text.
    constexpr int kCaptionChrome = 150;
    const QFontMetrics metrics(QApplication::font("QMdiSubWindowTitleBar"));
    const QFontMetrics bold([] {
        QFont font = QApplication::font("QMdiSubWindowTitleBar");
        font.setBold(true);
        return font;
    }());
    // Window managers often draw captions bold: the wider measure of the two.
    return std::max(metrics.horizontalAdvance(caption), bold.horizontalAdvance(caption)) + kCaptionChrome;
}

void FitToCaption(QMessageBox& message)
{
    // A message box sizes itself to its text; a spacer across its grid makes its smallest width
    // the caption's, so that a short text never clips a long caption.
    auto* grid = qobject_cast<QGridLayout*>(message.layout());
    if (!grid) return;
    grid->addItem(
        new QSpacerItem(CaptionWidth(message.windowTitle()), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
        grid->rowCount(), 0, 1, grid->columnCount());
}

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
