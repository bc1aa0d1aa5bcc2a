// BmDelay: TBmDelay, a wait of a given length that keeps handling events.
#pragma once
#include <QObject>
#include <QString>

namespace platform {
class TTimer;
}

class TBmDelay : public QObject {
    Q_OBJECT
public:
    explicit TBmDelay(QObject* owner = nullptr);
    ~TBmDelay() override;

    // Length of the wait in ms (the timer's interval); 1000 after construction.
    int Duration() const;
    void SetDuration(int ms);
    QString About;  // no effect at run time

    // Handles events until one Duration has passed; a Duration of 0 or less returns at once.
    void WaitDuration();
    void Delay(int ms);

private:
    platform::TTimer* timer_;
};
