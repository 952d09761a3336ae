#pragma once

// Registers the pictures and texts compiled into this library. A static
// library's resources are linked only when something calls this; calling it
// again is harmless.
void initUiResources();
