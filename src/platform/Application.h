// The application object: an exception escaping an event handler is shown and the program goes on.
#pragma once
#include <QApplication>

namespace platform {

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Application.Title: the window-group title the system shows.
    void setTitle(const QString& title);
    QString title() const { return title_; }

private:
    QString title_;
};

// Message of the class library's exceptions: "what()" of a std::exception.
void ShowException(const std::exception& e);

}  // namespace platform
