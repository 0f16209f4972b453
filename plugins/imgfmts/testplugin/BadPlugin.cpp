// A format library whose interface has a version the engine does not accept.
#include "imaging/ImageLoadInterface.h"

namespace {
const ImageLoadInterface kInterface = {sizeof(ImageLoadInterface), 301, nullptr, nullptr, nullptr, nullptr, {}};
}

extern "C" __attribute__((visibility("default"))) const ImageLoadInterface* ZGetImageLoadInterface() { return &kInterface; }
