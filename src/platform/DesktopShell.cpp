#include "platform/DesktopShell.h"

// The monitor's signal lives in this library; this file gives AUTOMOC the header to process.
