#pragma once

// Fills HVUIApplication's dispatch tables and kit::ClassRegistry with the application layer's
// handlers and screens.
void HVRegisterAppLayer();
