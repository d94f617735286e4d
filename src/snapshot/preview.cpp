#include "snapshot/preview.h"

uint16_t LivePreview[CapturePixels];
uint16_t SlotPreview[PreviewPixels];
