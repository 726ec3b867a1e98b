#pragma once

// Fills HVUIApplication's dispatch tables and kit::ClassRegistry with the browser layer's
// handlers and screens.
void HVRegisterBrowserLayer();
