// Version text of the picture button.
#pragma once
#include <QString>

namespace PicBtn {

// What the button's Version property reads; writes are ignored.
QString PictureButtonVersion();

}  // namespace PicBtn
