// Registration of the bound-in artwork resources.
#include "artwork/Artwork.h"

#include <QtCore/qglobal.h>

static void initArtworkResources()
{
    Q_INIT_RESOURCE(artwork);
}

void qzInitArtwork()
{
    initArtworkResources();
}
