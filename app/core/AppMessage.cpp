#include "AppMessage.h"

#include <QCoreApplication>
#include <QMessageBox>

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

}  // namespace AppMessage
