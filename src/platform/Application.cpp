// The application object: an exception escaping an event handler is shown and the program goes on.
#include "platform/Application.h"

#include "platform/Dialogs.h"
#include "platform/Form.h"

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
    // X11 has no application window of its own: the main form's window carries the title.
    if (TForm* main = TForm::mainForm())
        main->setWindowTitle(title);
}

int& TApplication::prepareDisplay(int& argc)
{
    // The forms are drawn in device pixels at 640 by 480, placed at absolute positions and
    // the desktop lock speaks X11: no high-DPI scaling, 96 dots per inch for the fonts, and
    // the X11 platform where an X display exists. Variables set by the caller win.
    if (qEnvironmentVariableIsEmpty("QT_ENABLE_HIGHDPI_SCALING"))
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    if (qEnvironmentVariableIsEmpty("QT_FONT_DPI"))
        qputenv("QT_FONT_DPI", "96");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return argc;
}

TApplication::TApplication(int& argc, char** argv) : QApplication(prepareDisplay(argc), argv)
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
