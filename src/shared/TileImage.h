// TTileImage: paint box that draws its picture once at the top-left or tiled over its area.
#pragma once
#include <QImage>
#include <QWidget>
#include <functional>

class TTileImage : public QWidget {
    Q_OBJECT
public:
    explicit TTileImage(QWidget* owner = nullptr);

    const QImage& Picture() const { return picture_; }
    void SetPicture(const QImage& value);
    bool TileImage() const { return tileImage_; }
    void SetTileImage(bool value);

    // Change notice of the picture: repaint unless the painting itself caused it.
    void PictureChanged();
    bool isPainting() const { return painting_; }

    std::function<void()> OnClick;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QImage picture_;
    bool tileImage_ = false;
    bool painting_ = false;
    bool pressed_ = false;
};
