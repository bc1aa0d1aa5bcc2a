// The application object: an exception escaping an event handler is shown and the program goes on.
#include "platform/Application.h"

#include "platform/Dialogs.h"

#include <QFileInfo>

namespace platform {

namespace {
QString& titleStore()
{
    static QString title;
    return title;
}
bool titleSet = false;
}  // namespace

QString ApplicationTitle()
{
    if (titleSet)
        return titleStore();
    if (QCoreApplication::instance())
        return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return QString();
}

void SetApplicationTitle(const QString& title)
{
    titleStore() = title;
    titleSet = true;
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    title_ = ApplicationTitle();
}

void TApplication::setTitle(const QString& title)
{
    title_ = title;
    SetApplicationTitle(title);
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        ShowException(std::runtime_error("Unknown exception"));
    }
    return false;
}

void ShowException(const std::exception& e)
{
    QString text = QString::fromUtf8(e.what()).trimmed();
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    MessageBox(text, ApplicationTitle(), MsgType::Error, mbOK);
}

}  // namespace platform
