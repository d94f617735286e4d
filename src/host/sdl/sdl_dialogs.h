// Message boxes and the window's event pump on SDL.
#pragma once

#include "host/host_dialogs.h"

extern const HostDialogOps SdlDialogs;
