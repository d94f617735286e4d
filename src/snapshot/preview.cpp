#include "snapshot/preview.h"

Previews previews;
