// The application object: an exception escaping an event handler is shown and the program goes on.
#pragma once
#include <QApplication>
#include <exception>

namespace platform {

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Application.Title: the window-group title the system shows.
    void setTitle(const QString& title);
    QString title() const { return title_; }

private:
    static int& prepareDisplay(int& argc);
    QString title_;
};

// Message of the class library's exceptions: "what()" of a std::exception, shown in an
// error box captioned with the application's title.
void ShowException(const std::exception& e);

// Application.Title, also when the application object is a plain QApplication (tests).
// Until set, the executable's name. Setting it also titles the main form's window (what a
// window manager shows for the program).
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);

}  // namespace platform
