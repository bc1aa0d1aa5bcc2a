// Version text of the picture button.
#include "shared/picture_button/PicBtnVers.h"

namespace PicBtn {

QString PictureButtonVersion() { return QStringLiteral("Picture button version 1.0"); }

}  // namespace PicBtn
