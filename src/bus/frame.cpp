#include "bus/frame.h"

FrameGeometry CurrentFrame = FrameGeometries[0];
bool MonochromeMonitor = false;

bool DisplayEnable;
bool TopBorderOpen;
bool BottomBorderOpen;
