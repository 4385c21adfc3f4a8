#include "platform/ColorSchemeSource.h"

// The signals of the interface live in this library; this file gives AUTOMOC the header to process.
