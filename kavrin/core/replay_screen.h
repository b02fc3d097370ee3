// ReplayScreen: repaints the caller's terminal from a saved copy of the local screen (a
// ScreenImage taken by ScrSave before a chat or a shell), run by run of equal colours. Saving
// the screen is local_services'; the chat and the shell that use it are sysop_keys'.
#pragma once

#include "kavrin/base/kit.h"
#include "platform/screen.h"

namespace kavrin {

// Clears both screens and sends rows 1 to 23 of `image` to the caller as runs of equal
// colours (blink included, every character byte as it is); the local screen shows those rows
// exactly as saved afterwards. Rows 24 and 25, the sysop's status line, are not sent.
void ReplayScreen(Kit& kit, const platform::ScreenImage& image);

}  // namespace kavrin
